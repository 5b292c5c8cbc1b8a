/*
 * Turns the text of a code pattern into the ordered list of parts that MatchCodePattern later
 * walks. ParseCodePattern cuts the text at the braces and gathers the characters between fields
 * into literal parts. ReadField turns each brace text into a token, and either sets a date format
 * or leaves the argument to ReadLength. The helpers share nothing but the part being filled and
 * the error text, and the first fault ends the parse.
 */
#include "wms/wms_code_pattern.h"

#include <optional>

#include "platform/polish_text.h"
#include "platform/text.h"
#include "wms/wms_code_text.h"
#include "wms/wms_weight_code.h"

namespace trelvik {
namespace {

using Token = TWmsPatternToken;

// Stores the message and yields false, so a failed check reports and leaves in one return.
bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// Compares exactly, so the name must arrive upper-cased, as ParseCodePattern sends it; the names
// carry no Polish diacritics.
std::optional<Token> TokenOfName(std::string_view name) {
  if (name == "KOD") return Token::wptProductCode;
  if (name == "GTIN") return Token::wptGtin;
  if (name == "KODDOST") return Token::wptSupplierCode;
  if (name == "PARTIA") return Token::wptBatch;
  if (name == "WAZNOSC") return Token::wptExpiry;
  if (name == "ILOSC") return Token::wptQuantity;
  if (name == "*") return Token::wptSkip;
  return std::nullopt;
}

// A decimal integer with an optional sign; nullopt for anything else and for
// values beyond nine digits (no argument of a field comes near them).
std::optional<int> SmallInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!IsAllDigits(text)) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Counted after the leading zeros are dropped, so "0000000006" still reads as 6. Nine digits at
  // most keep the sum below within an int.
  if (text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

bool NamesProduct(Token token) {
  return token == Token::wptProductCode || token == Token::wptGtin ||
         token == Token::wptSupplierCode;
}

// Reads the argument of a field other than the expiry date into `part`.
bool ReadLength(const std::string& fieldText, const std::string& argument, TWmsPatternPart& part,
                std::string& error) {
  // Only a quantity may split its argument at a dot: {ILOSC:6.3} gives length 6 and 3 decimals.
  // For another field the dot stays in the text, so {KOD:6.2} fails as a length.
  std::string lengthText = argument;
  if (part.Token == Token::wptQuantity) {
    const size_t dot = argument.find('.');
    if (dot != std::string::npos) {
      lengthText = argument.substr(0, dot);
      const std::optional<int> decimals = SmallInteger(std::string_view(argument).substr(dot + 1));
      if (!decimals || *decimals < 0 || *decimals > 4) {
        return Fail(error, Format("Wzór: {ILOSC:%s} - od 0 do 4 miejsc po przecinku.",
                                  QuotedCodeText(argument)));
      }
      part.Decimals = *decimals;
    }
  }
  const std::optional<int> length = SmallInteger(lengthText);
  if (!length || *length < 1 || *length > 50) {
    return Fail(error, Format("Wzór: długość pola {%s} ma być liczbą od 1 do 50.",
                              QuotedCodeText(fieldText)));
  }
  // At least one digit must remain before the decimal point, so {ILOSC:3.3} is refused and
  // {ILOSC:4.3} passes. Other fields have 0 decimals and cannot fail here.
  if (part.Decimals >= *length) {
    return Fail(error, Format("Wzór: {ILOSC:%s} - mniej miejsc po przecinku niż cyfr.",
                              QuotedCodeText(argument)));
  }
  part.Length = *length;
  return true;
}

// Reads the field text between braces (already upper-cased) into `part`.
bool ReadField(const std::string& fieldText, TWmsPatternPart& part, std::string& error) {
  // Without a colon the whole text is the name. {KOD:} has an empty argument and so reads like
  // {KOD}, with variable length.
  const size_t colon = fieldText.find(':');
  const std::string name = fieldText.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : fieldText.substr(colon + 1);
  const std::optional<Token> token = TokenOfName(name);
  if (!token) {
    return Fail(error, Format("Wzór: nieznane pole {%s} (dozwolone: KOD, GTIN, KODDOST, PARTIA, "
                              "WAZNOSC, ILOSC, *).",
                              QuotedCodeText(name)));
  }
  part.Token = *token;
  if (part.Token == Token::wptExpiry) {
    part.DateFormat = argument.empty() ? "RRMMDD" : argument;
    // A length of 0 marks an unknown format. An accepted date therefore has a fixed length and
    // never counts as a variable field.
    part.Length = DateFormatLength(part.DateFormat);
    if (part.Length == 0) {
      return Fail(error, Format("Wzór: format daty %s - dozwolone RRMMDD, DDMMRRRR, RRRRMMDD, DDMMRR.",
                                QuotedCodeText(argument)));
    }
    return true;
  }
  if (!argument.empty()) return ReadLength(fieldText, argument, part, error);
  if (part.Token == Token::wptSkip) return Fail(error, "Wzór: pole {*} wymaga długości, np. {*:3}.");
  return true;
}

}  // namespace

bool ParseCodePattern(std::string_view pattern, std::vector<TWmsPatternPart>& parts,
                      std::string& error) {
  parts.clear();
  error.clear();
  const std::u32string text = Utf8ToUtf32(Trim(pattern));
  if (text.empty()) return Fail(error, "Podaj wzór kodu, np. {KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}.");
  std::u32string literal;
  bool namesProduct = false;
  // Whether a field without a length stands since the last literal text:
  // a second one there could not be told from it.
  bool variableOpen = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != U'{') {
      // Only an opening brace starts a field, so a closing brace met here is literal text.
      literal.push_back(text[i++]);
      continue;
    }
    const size_t close = text.find(U'}', i);
    if (close == std::u32string::npos) return Fail(error, "Wzór: brak „}” po nazwie pola.");
    if (!literal.empty()) {
      parts.push_back(TWmsPatternPart{Token::wptLiteral, Utf32ToUtf8(literal), 0, {}, 0});
      literal.clear();
      variableOpen = false;
    }
    // Only the field text is upper-cased; literals keep the case they were written in.
    const std::string fieldText = PolishUpperCase(Utf32ToUtf8(text.substr(i + 1, close - i - 1)));
    TWmsPatternPart part;
    if (!ReadField(fieldText, part, error)) return false;
    // Fixed-length fields do not end the open stretch: in {KOD}{PARTIA:4}{ILOSC} the third field
    // is refused, while in {KOD}-{ILOSC} the literal has reset the flag. An open flag also means a
    // part was already pushed, so back() is valid.
    if (part.Length == 0 && variableOpen) {
      if (parts.back().Length == 0) {
        return Fail(error, "Wzór: dwa pola bez długości obok siebie - rozdziel je tekstem stałym "
                           "albo podaj długość.");
      }
      return Fail(error, "Wzór: między dwoma polami bez długości stoją tylko pola o stałej "
                         "długości - rozdziel je tekstem stałym albo podaj długość.");
    }
    variableOpen = variableOpen || part.Length == 0;
    namesProduct = namesProduct || NamesProduct(part.Token);
    parts.push_back(std::move(part));
    i = close + 1;
  }
  if (!literal.empty()) {
    parts.push_back(TWmsPatternPart{Token::wptLiteral, Utf32ToUtf8(literal), 0, {}, 0});
  }
  // Tested after the whole text, since the product field may stand anywhere in the pattern.
  if (!namesProduct) {
    parts.clear();
    return Fail(error, "Wzór musi zawierać towar: {KOD}, {GTIN} albo {KODDOST}.");
  }
  return true;
}

}  // namespace trelvik
