// LD_PRELOAD library for the task benchmark: every SQLite connection the
// server opens traces the statements it starts, with their parameter values
// filled in, one line each, into the file named by TRELVIK_SQL_TRACE.
//
//   gcc -O2 -shared -fPIC -o tasks_trace.so tasks_trace.c -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* trace_file(void) {
  static FILE* file = NULL;
  if (!file) {
    const char* name = getenv("TRELVIK_SQL_TRACE");
    if (name && *name) file = fopen(name, "a");
  }
  return file;
}

static int on_statement(unsigned kind, void* context, void* p, void* x) {
  (void)context;
  (void)x;
  FILE* file = trace_file();
  if (kind != SQLITE_TRACE_STMT || !file) return 0;
  char* sql = sqlite3_expanded_sql((sqlite3_stmt*)p);
  if (!sql) return 0;
  for (char* c = sql; *c; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  fprintf(file, "%s\n", sql);
  fflush(file);
  sqlite3_free(sql);
  return 0;
}

int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) {
  typedef int (*open_fn)(const char*, sqlite3**, int, const char*);
  static open_fn real = NULL;
  if (!real) real = (open_fn)dlsym(RTLD_NEXT, "sqlite3_open_v2");
  const int rc = real(name, db, flags, vfs);
  if (rc == SQLITE_OK && *db) sqlite3_trace_v2(*db, SQLITE_TRACE_STMT, on_statement, NULL);
  return rc;
}
