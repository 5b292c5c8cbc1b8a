// The SELECT statements of the task store, shared with the benchmark that
// runs them on the bare sqlite3 API beside the store.
#pragma once

namespace trelvik::wms_task_sql {

// One task row with its warehouse name, document number parts and the
// number of lines, planned sum and done sum; conditions are appended.
inline constexpr const char* kTaskSelect =
    "SELECT z.id, z.id_firma, z.id_magazyn, z.rodzaj, z.rok, z.numer_kolejny, z.stan, "
    "z.priorytet, z.id_uzytkownik, z.przydzielony, z.zrodlo, z.id_zrodla, z.numer_zrodla, "
    "z.id_kontrahent, z.kontrahent_nazwa, z.kontrahent_identyfikator, z.numer_dostawy, z.data, "
    "z.termin, z.opis, z.id_magazyn_dokument, z.id_wms_zadanie_nadrzedne, z.data_rozpoczecia, "
    "z.data_zakonczenia, z.utworzyl, z.data_utworzenia, z.zmienil, z.data_modyfikacji, "
    "z.wersja, m.nazwa AS magazyn_nazwa, d.rodzaj AS dokument_rodzaj, d.rok AS dokument_rok, "
    "d.numer_kolejny AS dokument_numer, (SELECT COUNT(*) FROM wms_zadanie_pozycja p WHERE "
    "p.id_wms_zadanie = z.id) AS liczba_pozycji, (SELECT (COALESCE(SUM(p.ilosc_plan), 0) + "
    "0.0) FROM wms_zadanie_pozycja p WHERE p.id_wms_zadanie = z.id) AS suma_planu, (SELECT "
    "(COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w WHERE w.id_wms_zadanie = "
    "z.id AND w.rodzaj = 1) AS suma_wykonania FROM wms_zadanie z LEFT JOIN magazyn m ON m.id = "
    "z.id_magazyn LEFT JOIN magazyn_dokument d ON d.id = z.id_magazyn_dokument";

// The lines of task :id in position order.
inline constexpr const char* kLineSelect =
    "SELECT p.id, p.id_wms_zadanie, p.kolejnosc, p.id_towar, p.jednostka, p.przelicznik, "
    "p.ilosc_plan, p.cena, p.id_wms_lokalizacja_z, p.id_wms_lokalizacja_do, p.partia, "
    "p.data_waznosci, p.stan, p.id_zamowienie, p.id_pozycji_zrodla, p.uwagi, t.kod, t.nazwa, "
    "t.jednostka AS jednostka_towaru, t.partie, lz.kod AS z_kod, lz.kolejnosc AS z_kolejnosc, "
    "ld.kod AS do_kod, (SELECT (COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w "
    "WHERE w.id_wms_zadanie_pozycja = p.id AND w.rodzaj = 1) AS wykonano FROM "
    "wms_zadanie_pozycja p INNER JOIN towar t ON t.id = p.id_towar LEFT JOIN wms_lokalizacja lz "
    "ON lz.id = p.id_wms_lokalizacja_z LEFT JOIN wms_lokalizacja ld ON ld.id = "
    "p.id_wms_lokalizacja_do WHERE p.id_wms_zadanie = :id ORDER BY p.kolejnosc, p.id";

// Executions; a condition and kExecutionOrder are appended.
inline constexpr const char* kExecutionSelect =
    "SELECT w.id, w.id_wms_zadanie, w.id_wms_zadanie_pozycja, w.rodzaj, w.id_towar, w.ilosc, "
    "w.partia, w.data_waznosci, w.id_wms_lokalizacja, w.id_operacji, w.uzytkownik, w.data, "
    "w.id_wms_ruch, w.uwagi, t.kod, t.nazwa, l.kod AS lokalizacja_kod FROM "
    "wms_zadanie_wykonanie w INNER JOIN towar t ON t.id = w.id_towar LEFT JOIN wms_lokalizacja "
    "l ON l.id = w.id_wms_lokalizacja";
inline constexpr const char* kExecutionOrder = " ORDER BY w.data, w.id";

// The customer orders of task :id.
inline constexpr const char* kOrderIdSelect =
    "SELECT id_zamowienie FROM wms_zadanie_zamowienie WHERE id_wms_zadanie = :id ORDER BY id";

}  // namespace trelvik::wms_task_sql
