// Schema module "WmsSpis": the location count sheets (wms_spis), their
// locations (wms_spis_lokalizacja), count lines (wms_spis_pozycja) and the
// terminal scans recorded under their operation ids (wms_spis_operacja).
//
// The tables refer to firma, towar and inwentaryzacja, so modules "Firmy"
// and "Towary" (and "Wms", whose locations the sheets list) are migrated
// first. Warehouse 0 (the main one) is stored as 0, never NULL.
//
// Registration is explicit and idempotent; the program (and each test
// binary) calls it where it registers its schema modules.
#pragma once

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsCountSchemaModule = "WmsSpis";
inline constexpr const char* kWmsCountStepV1Description =
    "Magazyn WMS: spis lokalizacji - arkusze, lokalizacje i pozycje spisu, operacje terminala";
inline constexpr const char* kWmsCountStepV2Description =
    "Magazyn WMS: spis lokalizacji - pełny arkusz i godziny spisu inwentaryzacji zamkniętych "
    "spisów (sekcja INW JPK_MAG (2))";
inline constexpr const char* kWmsCountStepV3Description =
    "Magazyn WMS: spis lokalizacji - ostatni ruch dziennika w chwili spisu pozycji i oznaczenia "
    "lokalizacji jako spisanej";

inline constexpr const char* kWmsCountStepV4Description =
    "Magazyn WMS: spis lokalizacji - korekty zamknięcia powiązane ze spisem i chwilą spisu, "
    "stan lokalizacji ustalony przez zamknięcie";

inline constexpr const char* kWmsCountStepV5Description =
    "Magazyn WMS: spis lokalizacji - kolejność wiedzy spisów i zamknięć, znak korekty spisu w "
    "ruchu, rozliczenia zamkniętych wcześniej spisów odtworzone";

// Registers the modules the count tables refer to ("Firmy", the stock
// modules, "Wms") and then steps "WmsSpis" v1 (the tables), v2 (the
// inventories of sheets closed earlier completed, see
// TWmsCountRepository::CompleteClosedInventories), v3 (the journal
// positions of counts), v4 (what closes settled, and their corrections
// linked) and v5 (the order of knowledge, the corrections' marks, the
// settlements of earlier closes rebuilt) on TDbMigrator::Global(); a second
// call changes nothing.
void RegisterWmsCountSchema();

// Step 1: the four tables and the index of the lines, five statements in
// the connection's dialect. Database errors propagate.
void CreateCountTablesV1(TUniConnection& connection);

// Step 3: column ostatni_ruch (integer, NULL allowed) of wms_spis_pozycja
// and of wms_spis_lokalizacja: the id of the move journal's last move when
// the line's count was set, or when the location was marked counted (0 for
// an empty journal). NULL in every row the step finds: those counts were
// taken before positions were kept and are settled against the located
// stock of the close, as they always were.
void AddCountJournalPositionsV3(TUniConnection& connection);

// Step 4: what a close knew of each location it settled, and which moves
// are its corrections, so that later closes compare journal positions
// instead of reading the kind of a move or the text of its note.
//   wms_spis_korekta      one row per correction move a close recorded
//                         (id_wms_ruch, unique): the sheet (id_wms_spis) and
//                         the journal position of the count it corrected
//                         (ostatni_ruch)
//   wms_spis_rozliczenie  per counted location of a closed sheet, the
//                         position its close settled the location at (a row
//                         without a product: every item without a row of
//                         its own, the location's mark), and per counted
//                         item (id_towar, partia, data_waznosci) the
//                         position of its count; indexed by location
// Then the moves recorded before the step that the closes of that time
// recorded as corrections (IsCountCorrectionMove: a count gain or loss, or
// a put-away without source or task whose note is a close's) get a link
// without a position, to the sheet their note names when the company has
// one. Step 5 drops these links and rebuilds what can be told from the
// stored sheets. Database errors propagate.
void AddCountCorrectionLinksV4(TUniConnection& connection);

// Step 5: the order in which counts became known, and corrections that stay
// a close's when another program rewrites their rows.
//   wms_spis_wiedza       one row: the last number of the knowledge sequence
//                         (ostatnia); every count and every first mark of a
//                         location takes the next one
//   wiedza                (integer, NULL allowed) of wms_spis_pozycja,
//                         wms_spis_lokalizacja and wms_spis_rozliczenie: the
//                         number of the count, of the mark, of the count a
//                         close settled; NULL for what was known before the
//                         step (ordered by journal position alone)
//   wms_ruch.id_wms_spis_korekta  the link (wms_spis_korekta.id) of a
//                         close's correction, carried in the move's own row,
//                         so that a copy of the row (DELETE + INSERT) or an
//                         UPDATE of its other columns keeps it
//   wms_spis_korekta.pewna  1 for a link a close wrote or the step rebuilt
//                         with certainty; 0 for a move that reads like a
//                         close's correction and cannot be told: the plan
//                         names it in a warning and reads it as any move
// Then the links the previous step guessed from kinds and notes are
// dropped, and every closed sheet without settlements (closed before they
// were kept) gets what its close would write now, rebuilt from what it
// stored: the location settled at its mark, each counted item at its
// line's position (the close's own position where none was kept), and its
// corrections: among the moves of its note, company and warehouse in the
// shapes its mode writes, the one stretch of moves with no other move
// between them whose sums per item are exactly the differences its closed
// lines state is linked (certain); without exactly one such stretch every
// such move is linked as uncertain. Each link is carried in its move's row.
// Database errors propagate.
void AddCountKnowledgeV5(TUniConnection& connection);

}  // namespace trelvik
