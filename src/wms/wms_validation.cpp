// The field validators of the WMS records. Each answers the message of the
// first broken rule in the order the rules are listed, or the empty text;
// lengths are those of the trimmed texts in UTF-16 code units.

#include "platform/text.h"
#include "wms/wms_model.h"

namespace trelvik {

namespace {

// The limit itself still passes: with a limit of 10, ten units are accepted and eleven are not.
// The cast expects a limit of zero or more; a negative one would turn into a huge number and let
// everything through.
bool Longer(std::string_view text, int limit) {
  return Utf16Length(Trim(text)) > static_cast<size_t>(limit);
}

}  // namespace

std::string ValidateWmsZone(const TWmsZone& zone) {
  if (Trim(zone.Code).empty()) return "Podaj skrót strefy (np. A).";
  if (Longer(zone.Code, kWmsZoneCodeMax))
    return Format("Skrót strefy może mieć najwyżej %d znaków.", kWmsZoneCodeMax);
  if (Longer(zone.Name, kWmsZoneNameMax))
    return Format("Nazwa strefy może mieć najwyżej %d znaków.", kWmsZoneNameMax);
  if (Longer(zone.Description, kWmsZoneDescriptionMax))
    return Format("Opis strefy może mieć najwyżej %d znaków.", kWmsZoneDescriptionMax);
  return {};
}

std::string ValidateWmsLocation(const TWmsLocation& location) {
  if (Trim(location.Code).empty()) return "Podaj adres lokalizacji (np. A-01-02-03).";
  if (Longer(location.Code, kWmsLocationCodeMax))
    return Format("Adres lokalizacji może mieć najwyżej %d znaków.", kWmsLocationCodeMax);
  // The four parts share one limit and one message, so the loop stops at the first that is too
  // long, without telling which. An empty part passes, as only the full address is required.
  for (const std::string* part :
       {&location.Rack, &location.Column, &location.Level, &location.Place}) {
    if (Longer(*part, kWmsLocationPartMax))
      return Format(
          "Część adresu (regał, kolumna, poziom, miejsce) może mieć najwyżej %d znaków.",
          kWmsLocationPartMax);
  }
  if (Longer(location.Barcode, kWmsLocationBarcodeMax))
    return Format("Kod kreskowy lokalizacji może mieć najwyżej %d znaków.",
                  kWmsLocationBarcodeMax);
  if (Longer(location.BlockReason, kWmsBlockReasonMax))
    return Format("Powód blokady może mieć najwyżej %d znaków.", kWmsBlockReasonMax);
  if (Longer(location.Description, kWmsLocationDescriptionMax))
    return Format("Opis lokalizacji może mieć najwyżej %d znaków.", kWmsLocationDescriptionMax);
  // Zero is accepted; only a negative order is refused.
  if (location.PickOrder < 0) return "Kolejność zbiórki nie może być ujemna.";
  return {};
}

std::string ValidateWmsProductPlace(const TWmsProductPlace& place) {
  if (place.ProductId == 0) return "Wybierz towar.";
  if (place.MinQuantity < Currency() || place.MaxQuantity < Currency())
    return "Stan minimalny i maksymalny nie mogą być ujemne.";
  // A maximum of zero means no upper limit, so it is not compared: minimum 5 with maximum 0
  // passes, 5 with 5 passes, 5 with 3 is refused.
  if (place.MaxQuantity > Currency() && place.MaxQuantity < place.MinQuantity)
    return "Stan minimalny nie może być większy niż maksymalny.";
  // Location 0 means no fixed place, which is allowed as long as the minimum is zero.
  if (place.MinQuantity > Currency() && place.LocationId == 0)
    return "Uzupełnianie (stan minimalny) wymaga lokalizacji stałej towaru.";
  return {};
}

std::string ValidateWmsMove(const TWmsMove& move) {
  if (move.ProductId == 0) return "Wybierz towar.";
  if (move.Quantity <= Currency()) return "Ilość musi być większa od zera.";
  // The batch is measured in its normalized form, not merely trimmed like the note below.
  if (Utf16Length(NormalizeBatch(move.Batch)) > static_cast<size_t>(kWmsBatchMax))
    return Format("Numer partii może mieć najwyżej %d znaków.", kWmsBatchMax);
  if (Longer(move.Note, kWmsMoveNoteMax))
    return Format("Uwagi ruchu mogą mieć najwyżej %d znaków.", kWmsMoveNoteMax);
  const bool hasFrom = move.FromLocationId != 0;
  const bool hasTo = move.ToLocationId != 0;
  // The kind decides which ends a move must have. Inbound and outbound kinds return from their own
  // branches, so the rules at the end apply only to the remaining kinds, which need both ends.
  if (IsInboundMoveKind(move.Kind)) {
    if (hasFrom)
      return Format("Ruch „%s” jest spoza lokalizacji - bez lokalizacji źródłowej.",
                    WmsMoveKindName(move.Kind));
    if (!hasTo) return "Wybierz lokalizację docelową.";
    return {};
  }
  // The mirror of the inbound case: a source is required and a target refused. Here the missing
  // end is reported before the superfluous one.
  if (IsOutboundMoveKind(move.Kind)) {
    if (!hasFrom) return "Wybierz lokalizację, z której zdejmowany jest towar.";
    if (hasTo)
      return Format("Ruch „%s” jest poza lokalizacje - bez lokalizacji docelowej.",
                    WmsMoveKindName(move.Kind));
    return {};
  }
  if (!hasFrom) return "Wybierz lokalizację źródłową.";
  if (!hasTo) return "Wybierz lokalizację docelową.";
  // Both ids are known to be nonzero here, so two unset ends are reported as a missing source and
  // never as equal locations.
  if (move.FromLocationId == move.ToLocationId)
    return "Lokalizacja docelowa musi być inna niż źródłowa.";
  return {};
}

}  // namespace trelvik
