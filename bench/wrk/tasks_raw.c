// Times the statements one request of the task benchmark ran, on the bare
// sqlite3 API against the same database file, opened as the server opens it
// (WAL, foreign keys on, 64 MB page cache, busy timeout 5000 ms):
//
//   tasks_raw <database> <statements file> <iterations> [commit]
//
// The file holds one statement a line, as tasks_trace.so wrote them, values
// filled in. Transaction control lines (BEGIN, COMMIT, ROLLBACK, END) are
// left out: every iteration runs all statements, each prepared once, inside
// BEGIN ... ROLLBACK, stepping every row and reading every column, so that
// writes repeat on the same data. With "commit" each iteration runs the
// statements in autocommit mode instead and nothing is rolled back (for a
// single UPDATE whose commit cost is wanted). Prints µs per iteration:
// minimum, median, p99; with TASKS_RAW_EACH=1 also the mean µs of every
// statement, slowest first.
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

static void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, 0, 0, 0), sql); }

static int skipped(const char* sql) {
  static const char* words[] = {"BEGIN", "COMMIT", "END", "ROLLBACK"};
  for (size_t i = 0; i < sizeof words / sizeof *words; ++i) {
    const size_t n = strlen(words[i]);
    if (strncasecmp(sql, words[i], n) == 0 && (sql[n] == 0 || sql[n] == ' ' || sql[n] == ';')) {
      return !(strncasecmp(sql, "ROLLBACK TO", 11) == 0);
    }
  }
  return 0;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "tasks_raw <database> <statements> <iterations> [commit]\n");
    return 2;
  }
  const int iterations = atoi(argv[3]);
  const int autocommit = argc > 4 && strcmp(argv[4], "commit") == 0;
  sqlite3* db;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  exec(db, "PRAGMA foreign_keys = ON");
  exec(db, "PRAGMA cache_size = -65536");
  exec(db, "PRAGMA journal_mode = WAL");

  FILE* in = fopen(argv[2], "r");
  if (!in) return 1;
  sqlite3_stmt* statements[4096];
  int count = 0;
  char* line = NULL;
  size_t size = 0;
  ssize_t length;
  while ((length = getline(&line, &size, in)) > 0) {
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    if (length == 0 || skipped(line)) continue;
    check(db, sqlite3_prepare_v3(db, line, -1, SQLITE_PREPARE_PERSISTENT, &statements[count], 0),
          line);
    if (statements[count]) ++count;
  }
  fclose(in);

  double* times = malloc(sizeof(double) * iterations);
  static double each[4096];
  volatile long long sink = 0;
  for (int i = -iterations / 10 - 1; i < iterations; ++i) {  // the first tenth warms up
    const double start = now_us();
    if (!autocommit) exec(db, "BEGIN");
    for (int s = 0; s < count; ++s) {
      const double started = now_us();
      int rc;
      while ((rc = sqlite3_step(statements[s])) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statements[s]); ++c) {
          if (sqlite3_column_type(statements[s], c) == SQLITE_TEXT)
            sink += sqlite3_column_bytes(statements[s], c);
          else
            sink += sqlite3_column_int64(statements[s], c);
        }
      }
      check(db, rc, sqlite3_sql(statements[s]));
      sqlite3_reset(statements[s]);
      if (i >= 0) each[s] += now_us() - started;
    }
    if (!autocommit) exec(db, "ROLLBACK");
    if (i >= 0) times[i] = now_us() - start;
  }
  qsort(times, iterations, sizeof(double), by_value);
  printf("%d statements: min %.1f us, median %.1f us, p99 %.1f us\n", count, times[0],
         times[iterations / 2], times[(int)(iterations * 0.99)]);
  if (getenv("TASKS_RAW_EACH")) {
    for (int round = 0; round < count; ++round) {
      int slowest = 0;
      for (int s = 1; s < count; ++s)
        if (each[s] > each[slowest]) slowest = s;
      if (each[slowest] < 0) break;
      printf("%10.1f us  %.150s\n", each[slowest] / iterations, sqlite3_sql(statements[slowest]));
      each[slowest] = -1;
    }
  }
  for (int s = 0; s < count; ++s) sqlite3_finalize(statements[s]);
  sqlite3_close(db);
  free(times);
  return 0;
}
