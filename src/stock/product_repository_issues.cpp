// External issues (a WZ written by hand or from a customer order, not made
// from a source document) and the sales invoices that bill them:
// GetExternalIssues, FindExternalIssue, GetInvoiceIssues, LinkInvoice,
// UnlinkInvoice. The link lives on the issue (id_faktura_wz,
// numer_faktury_wz); a linked issue counts as invoiced and the document
// rules refuse to change it. Linking and unlinking change only those two
// columns and the version (no version condition), never stock or values.

#include <algorithm>

#include "platform/text.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

// Both list queries select only document ids and hand them to DocumentsByIds, while a typed number
// is first parsed and then resolved to an id. LinkInvoice builds on these lookups: it resolves the
// numbers, compares them with the issues the invoice already holds, then writes the difference and
// the links in one transaction. UnlinkInvoice uses the same invoice lookup to count what it is
// about to clear. In the ordering, id breaks ties between equal dates and sequence numbers, so the
// list order is stable.
const char kIssueIds[] =
    "SELECT id FROM magazyn_dokument WHERE id_firma = :id_firma AND id_faktura_wz = :id_faktura "
    "ORDER BY data, numer_kolejny, id";

// The sequence and year of a number such as "WZ 12/2025" (blanks and case of
// a to z ignored); false for anything else.
bool ParseIssueNumber(std::string_view number, int& sequence, int& year) {
  // For "wz 12/2025" the text becomes "WZ12/2025", the rest after the code is "12/2025", the slash
  // is at 2, and the results are 12 and 2025.
  std::string text = UpperAscii(Trim(number));
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  const std::string code = StockDocumentKindCode(TStockDocumentKind::sdkSale);
  if (text.compare(0, code.size(), code) != 0) return false;
  const std::string_view rest = std::string_view(text).substr(code.size());
  const size_t slash = rest.find('/');
  // A slash at position 0 means the sequence is missing, as in "WZ/2025".
  if (slash == std::string_view::npos || slash < 1) return false;
  return TryParseInt32(rest.substr(0, slash), sequence) && TryParseInt32(rest.substr(slash + 1), year);
}

bool Contains(const std::vector<TStockDocument>& documents, int id) {
  return IndexOfStockDocument(documents, id) >= 0;
}

}  // namespace

std::vector<TStockDocument> TProductRepository::GetExternalIssues(int companyId,
                                                                  bool uninvoicedOnly,
                                                                  int partyId) {
  std::string sql =
      "SELECT id FROM magazyn_dokument WHERE id_firma = :id_firma AND rodzaj = :rodzaj "
      "AND zrodlo = 0";
  // An unlinked issue holds NULL here, not 0, because the id 0 is stored as NULL.
  if (uninvoicedOnly) sql += " AND id_faktura_wz IS NULL";
  if (partyId != 0) sql += " AND id_kontrahent = :id_kontrahent";
  sql += " ORDER BY data, numer_kolejny, id";
  // id_kontrahent is passed even when the filter was not added; this relies on binding skipping
  // names the statement lacks.
  return DocumentsByIds(sql, {{"id_firma", companyId},
                              {"rodzaj", StockDocumentKindToDb(TStockDocumentKind::sdkSale)},
                              {"id_kontrahent", partyId}});
}

bool TProductRepository::FindExternalIssue(int companyId, const std::string& number,
                                           TStockDocument& document) {
  // Reset first, so a malformed or unknown number does not leave the caller with data from an
  // earlier search.
  document = TStockDocument{};
  int sequence = 0;
  int year = 0;
  if (!ParseIssueNumber(number, sequence, year)) return false;
  const int id = ScalarInt(
      "SELECT id FROM magazyn_dokument WHERE id_firma = :id_firma AND rodzaj = :rodzaj "
      "AND zrodlo = 0 AND rok = :rok AND numer_kolejny = :numer_kolejny",
      {{"id_firma", companyId},
       {"rodzaj", StockDocumentKindToDb(TStockDocumentKind::sdkSale)},
       {"rok", year},
       {"numer_kolejny", sequence}});
  // ScalarInt gives 0 when no row matches, and then no document is loaded.
  return id != 0 && FindDocument(id, document);
}

std::vector<TStockDocument> TProductRepository::GetInvoiceIssues(int companyId, int invoiceId) {
  // Id 0 means no invoice; unlinked issues hold NULL, which no equality matches, so the answer is
  // empty without a query.
  if (invoiceId == 0) return {};
  return DocumentsByIds(kIssueIds, {{"id_firma", companyId}, {"id_faktura", invoiceId}});
}

// The numbers are the complete wanted set, not an addition. If the invoice holds issues 1 and 2
// and the numbers name 2 and 3, issue 1 is unlinked and 2 and 3 are written; an empty list unlinks
// everything. A number that can't be linked adds a warning and the rest go on.
std::vector<TStockDocument> TProductRepository::LinkInvoice(int companyId,
                                                            const std::vector<std::string>& numbers,
                                                            int invoiceId,
                                                            const std::string& invoiceNumber,
                                                            std::vector<std::string>& warnings) {
  warnings.clear();
  if (invoiceId == 0) throw EProductError("Wydanie łączy się tylko z zapisaną fakturą.");
  std::vector<TStockDocument> result;
  InTransaction([&] {
    std::vector<TStockDocument> toLink;
    for (const std::string& typed : numbers) {
      const std::string number = Trim(typed);
      if (number.empty()) continue;
      TStockDocument issue;
      if (!FindExternalIssue(companyId, number, issue)) {
        warnings.push_back(Format("nie znaleziono wydania zewnętrznego %s", number));
      } else if (issue.InvoiceId != 0 && issue.InvoiceId != invoiceId) {
        // An issue already on this same invoice passes this test, so saving the invoice again
        // gives no warning for it.
        warnings.push_back(Format("do wydania %s wystawiono już fakturę %s",
                                  StockDocumentNumber(issue), issue.InvoiceNumber));
      } else if (!Contains(toLink, issue.Id)) {
        // Duplicates are found by id, not text: "WZ 3/2025" and "wz3/2025" name the same issue,
        // which must be linked and returned once.
        toLink.push_back(std::move(issue));
      }
    }
    const std::vector<TStockDocument> previous = GetInvoiceIssues(companyId, invoiceId);
    for (const TStockDocument& issue : previous) {
      if (Contains(toLink, issue.Id)) continue;
      ExecSql(
          "UPDATE magazyn_dokument SET id_faktura_wz = NULL, numer_faktury_wz = NULL, "
          "wersja = wersja + 1 WHERE id = :id",
          {{"id", issue.Id}});
    }
    auto link = NewQuery(
        "UPDATE magazyn_dokument SET id_faktura_wz = :id_faktura_wz, numer_faktury_wz = "
        ":numer_faktury_wz, wersja = wersja + 1 WHERE id = :id");
    // Issues that were already linked are written too, which refreshes the stored invoice number
    // and raises their version again.
    for (const TStockDocument& issue : toLink) {
      SetIdParam(*link, "id_faktura_wz", invoiceId);
      SetTextParam(*link, "numer_faktury_wz", CollapseSpaces(invoiceNumber));
      SetParam(*link, "id", int32_t{issue.Id});
      link->Execute();
    }
    // Read again after the updates, since the copies in toLink still carry the old link and
    // version.
    for (const TStockDocument& issue : toLink) result.push_back(RequireDocument(issue.Id));
  });
  return result;
}

int TProductRepository::UnlinkInvoice(int companyId, int invoiceId) {
  int count = 0;
  InTransaction([&] {
    count = static_cast<int>(GetInvoiceIssues(companyId, invoiceId).size());
    // Leaves only the lambda; the count stays 0 and no UPDATE runs, which also covers invoice id
    // 0.
    if (count == 0) return;
    ExecSql(
        "UPDATE magazyn_dokument SET id_faktura_wz = NULL, numer_faktury_wz = NULL, "
        "wersja = wersja + 1 WHERE id_firma = :id_firma AND id_faktura_wz = :id_faktura_wz",
        {{"id_firma", companyId}, {"id_faktura_wz", invoiceId}});
  });
  return count;
}

}  // namespace trelvik
