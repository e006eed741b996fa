// The table calls: a thin layer over Table (core.h).
#include "platform/table/table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/table/core.h"
#include "platform/table/error.h"
#include "platform/table/fileio.h"
#include "platform/table/format.h"
#include "platform/table/keysort.h"

// A view of one column. It owns nothing: name points into the field list kept by the table, and
// data leads back to the row buffer, so a FIELD4 is of use only as long as its DATA4 lives.
struct FIELD4 {
  DATA4* data = nullptr;
  int offset = 0;
  int width = 0;
  const char* name = "";
};

// Part of its DATA4, so there is one per table. The i4 calls return its address as a sign of
// success; it goes away with the table and is not freed by itself.
struct INDEX4 {
  DATA4* data = nullptr;
};

// The handle behind the d4 calls. newData makes it and dropData deletes it, which keeps it in the
// registry for its whole life.
struct DATA4 {
  CODE4* cb = nullptr;
  ks::table::Table table;
  std::vector<FIELD4> fields;
  // One buffer for the whole table: the next f4str on any of its fields overwrites the text of the
  // last one.
  std::vector<char> str;  // f4str's buffer
  INDEX4 index;
};

// A sort has two phases. Entries go in while sorted is false; after s4get_init they are only read,
// with next as the position of the entry to hand out.
struct SortImpl {
  ks::table::KeySorter sorter;
  std::size_t next = 0;
  bool sorted = false;
};

namespace {

using ks::table::Table;

// The open handles, for calls that must find them by CODE4 or by path. The vector does not own
// them, and dropData must take a handle out before deleting it.
std::vector<DATA4*>& registry() {
  static std::vector<DATA4*> r;
  return r;
}

// What d4record and f4str return for a null handle, so that callers can read a string without a
// check. It is shared, and writable only because f4str returns char*.
char g_empty[1] = {0};

std::string dataPath(const char* name, bool creating) {
  std::string p = ks::table::withExtension(dos::hostPath(name), ".DBF");
  return creating ? dos::resolveNew(p) : dos::resolve(p);
}

// Without a name the index sits beside the table under the same base name: ITEMS.DBF gives
// ITEMS.MDX. A name without a slash also lands in the table's directory; one with a slash keeps
// its own.
std::string indexPath(DATA4* d, const char* name, bool creating) {
  std::string p;
  const std::string& dbf = d->table.dbf().path();
  if (!name || !*name) {
    p = ks::table::dirOf(dbf) + ks::table::baseNameOf(dbf) + ".MDX";
  } else {
    p = dos::hostPath(name);
    if (p.find('/') == std::string::npos) p = ks::table::dirOf(dbf) + p;
    p = ks::table::withExtension(p, ".MDX");
  }
  return creating ? dos::resolveNew(p) : dos::resolve(p);
}

// Needs a table that is already open or created, as it reads the field list from there. The vector
// is refilled, so FIELD4 pointers handed out before are no longer good.
void setupFields(DATA4* d) {
  const auto& f = d->table.dbf().fields();
  d->fields.clear();
  int widest = 0;
  for (const auto& fd : f) {
    d->fields.push_back(FIELD4{d, fd.offset, fd.width, fd.name.c_str()});
    widest = std::max(widest, fd.width);
  }
  // At least 65 bytes, because f4str copies a fixed 64 for narrow fields and the end mark needs
  // one more. A widest field of 10 gives 65 bytes, one of 200 gives 201.
  d->str.assign(static_cast<std::size_t>(std::max(widest, 64)) + 1, 0);
  d->index.data = d;
}

// The handle is registered before its table is open, so a caller whose open or create fails has to
// undo this with dropData. Null when there is no memory.
DATA4* newData(CODE4* cb) {
  DATA4* d = new (std::nothrow) DATA4;
  if (!d) return nullptr;
  d->cb = cb;
  registry().push_back(d);
  return d;
}

void dropData(DATA4* d) {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), d), r.end());
  delete d;
}

int openIndexOf(DATA4* d, const std::string& path) { return d->table.openIndex(path); }

// The one plain tag of tags as the index of d keeps it (e4parm, reported,
// when tags is not one plain tag).
bool plainTag(DATA4* d, const TAG4INFO* tags, ks::table::TagSpec* tag) {
  // The order of the tests matters: tags[1] is looked at only once tags[0] is known to be a real
  // entry, so a list holding just its end mark is not read past. An empty filter counts as none.
  if (!tags || !tags[0].name || !tags[0].expression || tags[1].name || (tags[0].filter && *tags[0].filter) ||
      tags[0].unique || tags[0].descending) {
    d->cb->error_code = e4parm;
    ks::table::report(e4parm, d->table.dbf().path(), "an index needs one plain tag");
    return false;
  }
  tag->name = tags[0].name;
  // Trailing blanks are cut before the expression is kept, so "NAME  " and "NAME" give the same
  // tag.
  tag->expression = tags[0].expression;
  while (!tag->expression.empty() && tag->expression.back() == ' ') tag->expression.pop_back();
  tag->baseName = ks::table::baseNameOf(d->table.dbf().path());
  return true;
}

}  // namespace

ks::table::Table* ks::table::tableOf(DATA4* d) { return d ? &d->table : nullptr; }

// Only the settings are reset. Tables already open under cb stay registered until d4close or
// d4init_undo.
int d4init(CODE4* cb) {
  if (!cb) return e4parm;
  *cb = CODE4{};
  return 0;
}

int d4init_undo(CODE4* cb) {
  // The handles are collected first because d4close erases from the registry, which would upset a
  // loop running over it.
  std::vector<DATA4*> mine;
  for (DATA4* d : registry())
    if (d->cb == cb) mine.push_back(d);
  for (DATA4* d : mine) d4close(d);
  return 0;
}

// Null means failure, with the reason in cb->error_code; the handle is then already gone. With
// tags the index is made in the same call, and the table is given up when that fails.
DATA4* d4create(CODE4* cb, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (!cb) return nullptr;
  if (!name || !*name || !fields) {
    cb->error_code = e4parm;
    return nullptr;
  }
  std::vector<ks::table::FieldDef> defs;
  // The list ends at the first entry without a name.
  for (const FIELD4INFO* f = fields; f->name; ++f) {
    ks::table::FieldDef fd;
    fd.name = f->name;
    while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
    // A type of 0 stands for a character field.
    fd.type = static_cast<char>(f->type ? f->type : 'C');
    fd.width = f->len;
    fd.decimals = f->dec;
    defs.push_back(fd);
  }
  std::string path = dataPath(name, true);
  DATA4* d = newData(cb);
  if (!d) {
    cb->error_code = e4memory;
    return nullptr;
  }
  int rc = d->table.create(path, defs, cb->safety != 0);
  if (rc) {
    // Other failures than a taken name were reported below.
    cb->error_code = rc;
    if (cb->create_error && (rc == e4create || rc == e4parm))
      ks::table::report(rc, path, rc == e4create ? "cannot create the table: the name is taken" : "cannot create the table: bad fields");
    dropData(d);
    return nullptr;
  }
  setupFields(d);
  cb->error_code = 0;
  if (tags && tags[0].name) {
    if (!i4create(d, nullptr, tags)) {
      // The index's error is saved over the close and put back, so the caller learns why i4create
      // failed.
      int e = cb->error_code;
      d4close(d);
      cb->error_code = e;
      return nullptr;
    }
  }
  return d;
}

DATA4* d4open(CODE4* cb, const char* name) {
  if (!cb) return nullptr;
  if (!name || !*name) {
    cb->error_code = e4parm;
    return nullptr;
  }
  std::string path = dataPath(name, false);
  // The file open on another handle: what that one holds is written first,
  // so that this one reads it.
  for (DATA4* o : registry())
    if (o->table.dbf().isOpen() && o->table.dbf().path() == path) o->table.flush();
  // Registered only after the loop above, so the new, still unopened handle is not among those
  // flushed.
  DATA4* d = newData(cb);
  if (!d) {
    cb->error_code = e4memory;
    return nullptr;
  }
  int rc = d->table.open(path);
  if (rc) {
    cb->error_code = rc;
    if (rc == e4open && cb->open_error) ks::table::report(rc, path, "cannot open the file");
    dropData(d);
    return nullptr;
  }
  setupFields(d);
  cb->error_code = 0;
  // The index is opened along only when auto_open is set, the header's production byte is not 0
  // and the file exists. The result is not looked at: the table counts as open either way.
  if (cb->auto_open && d->table.dbf().headerByte(ks::table::kOffProduction) != 0) {
    std::string ip = indexPath(d, nullptr, false);
    if (dos::exists(ip.c_str())) openIndexOf(d, ip);
  }
  return d;
}

// The handle is gone even when the close returns an error, and with it every FIELD4 and INDEX4
// pointer taken from it.
int d4close(DATA4* d) {
  if (!d) return 0;
  int rc = d->table.close();
  dropData(d);
  return rc;
}

int d4flush(DATA4* d) { return d ? d->table.flush() : e4parm; }

int d4lock(DATA4* d) { return d ? d->table.lock() : e4parm; }

int d4unlock(DATA4* d) { return d ? d->table.unlock() : e4parm; }

int d4refresh(DATA4* d) { return d ? d->table.refresh() : e4parm; }

void d4lock_wait(double seconds) { ks::table::io::setLockWait(seconds); }

void d4locking(int on) { ks::table::io::setLocking(on != 0); }

// 0 passes (false, false), 1 passes (true, false) and 2 passes (true, true): only the value 2 sets
// the second switch.
void d4fixed_recno(DATA4* d, int on) {
  if (d) d->table.setFixedNumbers(on != 0, on == 2);
}

const char* d4record(DATA4* d) { return d ? d->table.buffer() : g_empty; }
int d4record_width(DATA4* d) { return d ? d->table.recordLength() : 0; }

int d4watch(const char* name) {
  if (!name || !*name) return e4parm;
  return ks::table::watchFile(dataPath(name, false));
}

// The table layer's bits are translated one by one into the public ones, so the two sets of values
// need not agree.
int d4watch_state(const char* name) {
  if (!name || !*name) return 0;
  int st = ks::table::watchState(dataPath(name, false));
  return ((st & ks::table::kWatchWritten) ? t4written : 0) | ((st & ks::table::kWatchForeign) ? t4foreign : 0);
}

void d4watch_end() { ks::table::unwatchFiles(); }

long d4reccount(DATA4* d) { return d ? d->table.count() : 0; }

int d4go(DATA4* d, long rec) { return d ? d->table.go(rec) : e4parm; }

long d4recno(DATA4* d) { return d ? d->table.recno() : 0; }

int d4append_blank(DATA4* d) { return d ? d->table.appendBlank() : e4parm; }

int d4write(DATA4* d, long rec) { return d ? d->table.write(rec) : e4parm; }

void d4delete(DATA4* d) {
  if (d) d->table.markDeleted(true);
}

// The first byte of the row is the deletion mark. Without a current record (recno 0) the answer is
// 0 and the buffer is not consulted.
int d4deleted(DATA4* d) { return d && d->table.recno() > 0 && d->table.buffer()[0] == '*' ? 1 : 0; }

int d4pack(DATA4* d) { return d ? d->table.pack() : e4parm; }

int d4zap(DATA4* d, long first, long last) { return d ? d->table.zap(first, last) : e4parm; }

int d4num_fields(DATA4* d) { return d ? static_cast<int>(d->fields.size()) : 0; }

int d4seek(DATA4* d, const char* text) { return d ? d->table.seek(text) : e4parm; }

// Fields count from 1: j = 1 is fields[0]. Anything outside 1 to d4num_fields gives null.
FIELD4* d4field_j(DATA4* d, int j) {
  if (!d || j < 1 || j > static_cast<int>(d->fields.size())) return nullptr;
  return &d->fields[static_cast<std::size_t>(j - 1)];
}

// The text comes from the current row buffer at full width, trailing blanks included.
char* f4str(FIELD4* f) {
  if (!f) return g_empty;
  DATA4* d = f->data;
  char* out = d->str.data();
  const char* in = d->table.buffer() + f->offset;
  if (f->width <= 64)
    std::memcpy(out, in, 64);  // a fixed size: a few moves, no call (the buffer is padded)
  else
    std::memcpy(out, in, static_cast<std::size_t>(f->width));
  // This also cuts off what the fixed copy brought along: for a width of 10, 64 bytes are copied
  // and out[10] ends the string.
  out[f->width] = 0;
  return out;
}

int f4len(FIELD4* f) { return f ? f->width : 0; }

int f4offset(FIELD4* f) { return f ? f->offset : 0; }

int d4scan(DATA4* d, const std::function<int(long rec, const char* row)>& fn) {
  return d ? d->table.dbf().scan(fn) : e4parm;
}


// Null rows are accepted with n = 0, when there is nothing to read from them.
int d4replace_rows(DATA4* d, const char* rows, long n) {
  if (!d || (n > 0 && !rows)) return e4parm;
  return d->table.replaceRows(rows, n);
}

int d4rewrite_rows(DATA4* d, const std::function<int(long rec, const char* row, const EmitRow& emit)>& each,
                   const std::function<int(const EmitRow& emit)>& after) {
  if (!d || !each) return e4parm;
  return d->table.rewriteRows(each, after);
}

const char* f4name(FIELD4* f) { return f ? f->name : ""; }

// Changes the row buffer only; d4write is a call of its own. For a width of 5, "AB" becomes "AB"
// and three blanks, "ABCDEFG" becomes "ABCDE", and null blanks the field. No end mark is written,
// as the next field follows directly.
void f4assign(FIELD4* f, const char* value) {
  if (!f) return;
  char* p = f->data->table.buffer() + f->offset;
  std::size_t w = static_cast<std::size_t>(f->width);
  std::size_t n = value ? std::strlen(value) : 0;
  if (n > w) n = w;
  // memcpy must not be given a null pointer even for 0 bytes, hence the empty string.
  std::memcpy(p, value ? value : "", n);
  std::memset(p + n, ' ', w - n);
}

INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags) {
  if (!d) return nullptr;
  CODE4* cb = d->cb;
  if (!tags || !tags[0].name || !tags[0].expression || tags[1].name) {
    // One tag per index file: that is what this library keeps.
    cb->error_code = e4parm;
    if (cb->create_error) ks::table::report(e4parm, d->table.dbf().path(), "an index needs exactly one tag");
    return nullptr;
  }
  if ((tags[0].filter && *tags[0].filter) || tags[0].unique || tags[0].descending) {
    cb->error_code = e4parm;
    if (cb->create_error)
      ks::table::report(e4parm, d->table.dbf().path(), "filtered, unique and descending tags are not kept");
    return nullptr;
  }
  std::string path = indexPath(d, name, true);
  ks::table::TagSpec tag;
  tag.name = tags[0].name;
  tag.expression = tags[0].expression;
  while (!tag.expression.empty() && tag.expression.back() == ' ') tag.expression.pop_back();
  // Only a null name, the table's own index, marks the tag as production.
  tag.production = name == nullptr;
  tag.baseName = ks::table::baseNameOf(d->table.dbf().path());
  int rc = d->table.createIndex(path, tag, cb->safety != 0);
  cb->error_code = rc;
  if (rc) {
    if (cb->create_error && (rc == e4create || rc == e4parm))
      ks::table::report(rc, path, rc == e4create ? "cannot create the index: the name is taken" : "cannot create the index");
    return nullptr;
  }
  return &d->index;
}

// Unlike i4open_build it has no tag to build from, so a missing file is an error here.
INDEX4* i4open(DATA4* d, const char* name) {
  if (!d) return nullptr;
  CODE4* cb = d->cb;
  std::string path = indexPath(d, name, false);
  int rc = d->table.openIndex(path);
  cb->error_code = rc;
  if (rc) {
    if (rc == e4open && cb->open_error) ks::table::report(rc, path, "cannot open the index: it is missing");
    return nullptr;
  }
  return &d->index;
}

// Open first, create if missing, and open once more if the name was taken in between. The tag goes
// along with both opens.
INDEX4* i4open_build(DATA4* d, const char* name, const TAG4INFO* tags) {
  if (!d) return nullptr;
  CODE4* cb = d->cb;
  ks::table::TagSpec tag;
  if (!plainTag(d, tags, &tag)) return nullptr;
  std::string path = indexPath(d, name, false);
  int rc = d->table.openIndex(path, &tag);
  if (rc == e4open) {
    // Missing: made from the tag, silently, as the open routines expect.
    path = indexPath(d, name, true);
    // Safety is on here whatever cb says: a file that has turned up at the name comes back as
    // e4create instead of being replaced.
    rc = d->table.createIndex(path, tag, true);
    if (rc == e4create) {  // something appeared at the name meanwhile
      path = indexPath(d, name, false);
      rc = d->table.openIndex(path, &tag);
    }
  }
  cb->error_code = rc;
  if (rc) {
    if (rc == e4open || rc == e4create || rc == e4parm)
      ks::table::report(rc, path, "the index could not be made");
    return nullptr;
  }
  return &d->index;
}

INDEX4* i4rebuild(DATA4* d, const char* name, const TAG4INFO* tags) {
  if (!d) return nullptr;
  CODE4* cb = d->cb;
  ks::table::TagSpec tag;
  if (!plainTag(d, tags, &tag)) return nullptr;
  std::string path = indexPath(d, name, false);
  // The path of an existing file is used as found; otherwise it is resolved again as the name of a
  // new file.
  if (!dos::exists(path.c_str())) path = indexPath(d, name, true);
  int rc = d->table.rebuildIndex(path, tag);
  cb->error_code = rc;
  return rc ? nullptr : &d->index;
}

// Both results are written even on failure, as 0 for a null d, and either pointer may be null.
int d4past_count(DATA4* d, long* rows, long* bytes) {
  long r = 0, b = 0;
  int rc = d ? d->table.dbf().pastCount(&r, &b) : e4parm;
  if (rows) *rows = r;
  if (bytes) *bytes = b;
  return rc;
}

bool isTemporaryName(const char* fileName) { return fileName && ks::table::io::isTemporaryName(fileName); }
bool isKeptName(const char* fileName) { return fileName && ks::table::io::isKeptName(fileName); }

int i4reindex(INDEX4* i) {
  if (!i || !i->data) return e4parm;
  return i->data->table.reindex();
}

int s4init(SORT4* s, CODE4* cb, int sort_len, int info_len) {
  (void)cb;
  if (!s || sort_len < 0 || info_len < 0) return e4parm;
  // A sort still held from before is dropped with its entries, so impl must be null or come from
  // an earlier s4init.
  delete s->impl;
  s->impl = new (std::nothrow) SortImpl;
  if (!s->impl) return e4memory;
  s->impl->sorter.init(sort_len, info_len);
  return 0;
}

// Refused with e4parm once s4get_init has sorted: a late entry would break the order being read.
int s4put(SORT4* s, long rec, const void* sort_data, const void* info) {
  if (!s || !s->impl || s->impl->sorted) return e4parm;
  return s->impl->sorter.put(static_cast<std::uint32_t>(rec), sort_data, info) ? 0 : e4memory;
}

// Sorts on the first call only; a later call just goes back to the first entry. Once s4get has
// reached the end the sorter is gone and this gives e4parm.
int s4get_init(SORT4* s) {
  if (!s || !s->impl) return e4parm;
  if (!s->impl->sorted) s->impl->sorter.sort();
  s->impl->sorted = true;
  s->impl->next = 0;
  return 0;
}

// Returns 0 with an entry and 1 at the end: two entries give 0, 0, 1. Before s4get_init it is
// e4parm.
int s4get(SORT4* s, long* rec, void** sort_data, void** info) {
  if (!s) return e4parm;
  if (!s->impl) return 1;  // finished (or never started)
  if (!s->impl->sorted) return e4parm;
  SortImpl* p = s->impl;
  // Reaching the end frees the sorter, so key and info pointers from earlier calls die here.
  // Further calls find no impl and return 1 again.
  if (p->next >= p->sorter.size()) {
    delete p;
    s->impl = nullptr;
    return 1;
  }
  std::size_t i = p->next++;
  if (rec) *rec = static_cast<long>(p->sorter.rec(i));
  // The pointers lead into the sorter itself, not to copies; the const goes only because the
  // signature asks for void*.
  if (sort_data) *sort_data = const_cast<std::uint8_t*>(p->sorter.key(i));
  if (info) *info = const_cast<std::uint8_t*>(p->sorter.info(i));
  return 0;
}

// For a sort given up before its end. After s4get has returned 1, impl is already null and this
// does nothing.
void s4free(SORT4* s) {
  if (!s) return;
  delete s->impl;
  s->impl = nullptr;
}
