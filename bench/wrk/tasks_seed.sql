-- Seeds the task benchmark's warehouse into a database that trelvik_demo has
-- migrated and filled (company, warehouse "MW" with WMS, operator
-- "magazynier", approved terminal). Run by bench/tasks_wrk.sh through the
-- sqlite3 shell after a temporary table `seed` with one row of sizes:
--
--   products       products of the company (one GTIN each)
--   locations      storage locations in zone "A"
--   putaways       put-away moves per product, 100 pieces each, into
--                  `putaways` different locations
--   finished       finished picking tasks, each `finished_lines` lines of one
--                  piece picked (a line, an execution and a pick move each)
--   open_mine      open picking tasks in progress of the operator
--   open_free      new picking tasks assigned to nobody
--   open_lines     lines of every open task, `open_planned` pieces each
--
-- Open lines take from the product's second put-away location, which
-- finished tasks never touch, so every open line has 100 pieces located
-- there. The first line of every task in progress is already picked (an
-- execution and a move). All rows in one transaction; ids follow the rows
-- already in the tables.

PRAGMA foreign_keys = ON;
BEGIN;

CREATE TEMP TABLE ctx AS
SELECT (SELECT id FROM firma ORDER BY id LIMIT 1) AS company,
       (SELECT id_magazyn FROM wms_magazyn WHERE wlaczony = 1 ORDER BY id LIMIT 1) AS warehouse,
       (SELECT id FROM uzytkownik WHERE login = 'magazynier') AS user_id,
       (SELECT imie_nazwisko FROM uzytkownik WHERE login = 'magazynier') AS user_name,
       (SELECT id FROM wms_strefa WHERE kod = 'A') AS zone,
       (SELECT id_wms_lokalizacja_wydan FROM wms_magazyn WHERE wlaczony = 1 ORDER BY id LIMIT 1)
         AS shipping,
       (SELECT COALESCE(MAX(id), 0) FROM towar) AS product0,
       (SELECT COALESCE(MAX(id), 0) FROM wms_lokalizacja) AS location0,
       (SELECT COALESCE(MAX(id), 0) FROM wms_zadanie) AS task0,
       (SELECT COALESCE(MAX(id), 0) FROM wms_zadanie_pozycja) AS line0,
       (SELECT COALESCE(MAX(id), 0) FROM wms_zadanie_wykonanie) AS execution0,
       (SELECT COALESCE(MAX(id), 0) FROM wms_ruch) AS move0,
       '2026-01-01 08:00:00.000' AS day0;

-- Counting helper.
CREATE TEMP TABLE n (i INTEGER PRIMARY KEY);
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c
                        WHERE i + 1 < (SELECT MAX(products, finished, locations) FROM seed))
INSERT INTO n SELECT i FROM c;

-- Products: code "B000001", GTIN 5909900000019 and so on (check digit
-- computed: weights 1 and 3 from the left).
INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, cena_zakupu, gtin,
                   aktywny, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)
SELECT ctx.product0 + n.i + 1, ctx.company, 1, printf('B%06d', n.i + 1),
       printf('Towar wzorcowy %06d', n.i + 1), 'szt', '23', 2.5,
       b.body || ((10 - (
         (substr(b.body, 1, 1) + substr(b.body, 3, 1) + substr(b.body, 5, 1) +
          substr(b.body, 7, 1) + substr(b.body, 9, 1) + substr(b.body, 11, 1)) +
         3 * (substr(b.body, 2, 1) + substr(b.body, 4, 1) + substr(b.body, 6, 1) +
              substr(b.body, 8, 1) + substr(b.body, 10, 1) + substr(b.body, 12, 1))) % 10) % 10),
       1, 'Dane testowe', ctx.day0, 'Dane testowe', ctx.day0, 1
FROM n, ctx, (SELECT i, printf('59099%07d', i + 1) AS body FROM n) b
WHERE b.i = n.i AND n.i < (SELECT products FROM seed);

-- Storage locations "R-00001" ... in zone A, picked in code order.
INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, id_wms_strefa, kod, kolejnosc, aktywna,
                             utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)
SELECT ctx.location0 + n.i + 1, ctx.company, ctx.warehouse, ctx.zone, printf('R-%05d', n.i + 1),
       n.i + 1, 1, 'Dane testowe', ctx.day0, 'Dane testowe', ctx.day0, 1
FROM n, ctx WHERE n.i < (SELECT locations FROM seed);

-- The k-th location (k = 0 ..) of product p (p = 0 ..).
CREATE TEMP VIEW place AS
SELECT p.i AS p, k.i AS k,
       (SELECT location0 FROM ctx) + (p.i * (SELECT putaways FROM seed) + k.i) %
         (SELECT locations FROM seed) + 1 AS location
FROM n p, n k
WHERE p.i < (SELECT products FROM seed) AND k.i < (SELECT putaways FROM seed);

-- Put-away moves: 100 pieces of every product into each of its locations,
-- spread over the year before the tasks.
INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z,
                      id_wms_lokalizacja_do, id_towar, ilosc)
SELECT ctx.company, ctx.warehouse,
       strftime('%Y-%m-%d %H:%M:%f', '2025-01-01 06:00:00', '+' || ((place.p * 8 + place.k) / 3) || ' seconds'),
       ctx.user_name, 1, NULL, place.location, ctx.product0 + place.p + 1, 100
FROM place, ctx ORDER BY place.k, place.p;

-- Finished picking tasks: task f picks product (f * lines + j) mod products
-- from its first location to the shipping location.
INSERT INTO wms_zadanie (id, id_firma, id_magazyn, rodzaj, rok, numer_kolejny, stan, priorytet,
                         id_uzytkownik, przydzielony, zrodlo, data, data_rozpoczecia,
                         data_zakonczenia, utworzyl, data_utworzenia, zmienil, data_modyfikacji,
                         wersja)
SELECT ctx.task0 + n.i + 1, ctx.company, ctx.warehouse, 3, 2025, n.i + 1, 5, 2, ctx.user_id,
       ctx.user_name, 0, strftime('%Y-%m-%d %H:%M:%f', '2025-01-02 07:00:00', '+' || (n.i * 300) || ' seconds'),
       strftime('%Y-%m-%d %H:%M:%f', '2025-01-02 07:01:00', '+' || (n.i * 300) || ' seconds'),
       strftime('%Y-%m-%d %H:%M:%f', '2025-01-02 07:04:00', '+' || (n.i * 300) || ' seconds'),
       'Dane testowe', ctx.day0, ctx.user_name, ctx.day0, 3
FROM n, ctx WHERE n.i < (SELECT finished FROM seed);

CREATE TEMP TABLE done_line AS
SELECT f.i AS f, j.i AS j, (f.i * (SELECT finished_lines FROM seed) + j.i) AS g,
       (f.i * (SELECT finished_lines FROM seed) + j.i) % (SELECT products FROM seed) AS p
FROM n f, n j
WHERE f.i < (SELECT finished FROM seed) AND j.i < (SELECT finished_lines FROM seed);

INSERT INTO wms_zadanie_pozycja (id, id_wms_zadanie, kolejnosc, id_towar, jednostka, przelicznik,
                                 ilosc_plan, id_wms_lokalizacja_z, id_wms_lokalizacja_do, stan)
SELECT ctx.line0 + d.g + 1, ctx.task0 + d.f + 1, d.j + 1, ctx.product0 + d.p + 1, 'szt', 1, 1,
       place.location, ctx.shipping, 2
FROM done_line d, ctx, place WHERE place.p = d.p AND place.k = 0;

INSERT INTO wms_ruch (id, id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z,
                      id_wms_lokalizacja_do, id_towar, ilosc, id_wms_zadanie)
SELECT ctx.move0 + (SELECT COUNT(*) FROM place) + d.g + 1, ctx.company, ctx.warehouse,
       strftime('%Y-%m-%d %H:%M:%f', '2025-01-02 07:02:00', '+' || (d.f * 300 + d.j) || ' seconds'),
       ctx.user_name, 4, place.location, ctx.shipping, ctx.product0 + d.p + 1, 1,
       ctx.task0 + d.f + 1
FROM done_line d, ctx, place WHERE place.p = d.p AND place.k = 0;

INSERT INTO wms_zadanie_wykonanie (id, id_wms_zadanie, id_wms_zadanie_pozycja, rodzaj, id_towar,
                                   ilosc, id_wms_lokalizacja, id_operacji, uzytkownik, data,
                                   id_wms_ruch)
SELECT ctx.execution0 + d.g + 1, ctx.task0 + d.f + 1, ctx.line0 + d.g + 1, 1,
       ctx.product0 + d.p + 1, 1, place.location, printf('seed-%08d', d.g + 1), ctx.user_name,
       strftime('%Y-%m-%d %H:%M:%f', '2025-01-02 07:02:00', '+' || (d.f * 300 + d.j) || ' seconds'),
       ctx.move0 + (SELECT COUNT(*) FROM place) + d.g + 1
FROM done_line d, ctx, place WHERE place.p = d.p AND place.k = 0;

-- Open picking tasks: the operator's in progress first, then the free ones.
CREATE TEMP TABLE open_task AS
SELECT n.i AS o, (SELECT task0 FROM ctx) + (SELECT finished FROM seed) + n.i + 1 AS id,
       n.i < (SELECT open_mine FROM seed) AS mine
FROM n WHERE n.i < (SELECT open_mine + open_free FROM seed);

INSERT INTO wms_zadanie (id, id_firma, id_magazyn, rodzaj, rok, numer_kolejny, stan, priorytet,
                         id_uzytkownik, przydzielony, zrodlo, data, data_rozpoczecia, utworzyl,
                         data_utworzenia, zmienil, data_modyfikacji, wersja)
SELECT t.id, ctx.company, ctx.warehouse, 3, 2026, t.o + 1, CASE WHEN t.mine THEN 3 ELSE 1 END,
       1 + t.o % 3, CASE WHEN t.mine THEN ctx.user_id END,
       CASE WHEN t.mine THEN ctx.user_name END, 0,
       strftime('%Y-%m-%d %H:%M:%f', ctx.day0, '+' || (t.o * 60) || ' seconds'),
       CASE WHEN t.mine THEN strftime('%Y-%m-%d %H:%M:%f', ctx.day0, '+' || (t.o * 60 + 3600) || ' seconds') END,
       'Dane testowe', ctx.day0, 'Dane testowe', ctx.day0, 2
FROM open_task t, ctx;

-- Open line j of open task o: product (products / 2 + o * lines + j), so
-- no two open lines share a product.
CREATE TEMP TABLE open_line AS
SELECT t.o AS o, t.id AS task, t.mine AS mine, j.i AS j,
       t.o * (SELECT open_lines FROM seed) + j.i AS g,
       ((SELECT products FROM seed) / 2 + t.o * (SELECT open_lines FROM seed) + j.i) %
         (SELECT products FROM seed) AS p
FROM open_task t, n j WHERE j.i < (SELECT open_lines FROM seed);

INSERT INTO wms_zadanie_pozycja (id, id_wms_zadanie, kolejnosc, id_towar, jednostka, przelicznik,
                                 ilosc_plan, id_wms_lokalizacja_z, id_wms_lokalizacja_do, stan)
SELECT ctx.line0 + (SELECT COUNT(*) FROM done_line) + l.g + 1, l.task, l.j + 1,
       ctx.product0 + l.p + 1, 'szt', 1, (SELECT open_planned FROM seed), place.location,
       ctx.shipping, CASE WHEN l.mine AND l.j = 0 THEN 2 ELSE 1 END
FROM open_line l, ctx, place WHERE place.p = l.p AND place.k = 1;

-- The first line of every task in progress is picked whole.
INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z,
                      id_wms_lokalizacja_do, id_towar, ilosc, id_wms_zadanie)
SELECT ctx.company, ctx.warehouse,
       strftime('%Y-%m-%d %H:%M:%f', ctx.day0, '+' || (l.o * 60 + 3700) || ' seconds'),
       ctx.user_name, 4, place.location, ctx.shipping, ctx.product0 + l.p + 1,
       (SELECT open_planned FROM seed), l.task
FROM open_line l, ctx, place WHERE l.mine AND l.j = 0 AND place.p = l.p AND place.k = 1;

INSERT INTO wms_zadanie_wykonanie (id_wms_zadanie, id_wms_zadanie_pozycja, rodzaj, id_towar,
                                   ilosc, id_wms_lokalizacja, id_operacji, uzytkownik, data,
                                   id_wms_ruch)
SELECT r.id_wms_zadanie, p.id, 1, r.id_towar, r.ilosc, r.id_wms_lokalizacja_z,
       printf('seed-open-%04d', l.o), r.uzytkownik, r.data, r.id
FROM open_line l
JOIN wms_zadanie_pozycja p ON p.id_wms_zadanie = l.task AND p.kolejnosc = 1
JOIN wms_ruch r ON r.id_wms_zadanie = l.task AND r.id_towar = p.id_towar
WHERE l.mine AND l.j = 0;

COMMIT;
