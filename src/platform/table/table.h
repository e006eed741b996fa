// The table calls the program makes: dBASE IV data files (.DBF, character
// fields only) with one multiple-index file (.MDX) each, and the sort.
// A thin layer over the C++ core in this folder.
//
// File names: a name may be bare ("ksdoor") or a path, with '/' or '\' as
// separators; ".DBF"/".MDX" is added when the name has no extension. New
// files get upper-case base names; an existing file is found whatever the
// case of its name (and of the directories on its path).
#pragma once

#include <cstdint>
#include <functional>

struct DATA4;   // an open data file with its record buffer
struct INDEX4;  // an open .MDX file
struct FIELD4;  // a field of an open data file

// Results.
enum : int {
  r4success = 0,
  r4found = 1,   // (internal) a key was found
  r4after = 2,   // d4seek: no exact match; positioned after the search key
  r4eof = 3,     // d4seek: no exact match and nothing after it
};

// Error codes left in CODE4::error_code and given to the error hook
// (negative, distinct per cause).
enum : int {
  e4create = -10,   // a file could not be created: the name is taken (by a
                    // file, a directory or a link, dangling or not)
  e4open = -60,     // a file is missing (nothing at its name)
  e4notfile = -61,  // the name is not a regular file: a directory, a FIFO, a
                    // device, a socket, a link to nothing, a loop of links,
                    // or a path through a file
  e4access = -62,   // no permission (to read the file, or to change the
                    // directory that holds it), or a read-only file system
  e4read = -70,     // a read failed or came back short
  e4write = -80,    // a write failed
  e4full = -82,     // a write failed: the disk is full
  e4data = -90,     // a data file is damaged (reported through the hook)
  e4rows = -91,     // (reported only; the table opens) whole rows lie past
                    // the header count, as a crash between writing rows
                    // and their count leaves them: they are kept (see
                    // d4past_count) before anything is written over them
  e4format = -95,   // not a dBASE IV data/index file, or a form this library
                    // does not keep (several tags, a filter, a non-character key)
  e4changed = -96,  // another program changed the data file while it was
                    // open here so that what this program holds no longer
                    // fits it (see "Other programs" below): nothing held
                    // was written
  e4locked = -97,   // another program holds a lock on the file (its dBASE
                    // library at work on it) for longer than this program
                    // waits: nothing was done
  e4index = -100,   // an index file is damaged or out of step (reported;
                    // rebuilt from the rows when its key is known)
  e4memory = -920,
  e4parm = -930,    // a bad argument (no such record, field, ...)
};

// The library context.
struct CODE4 {
  int error_code = 0;    // set by every create and open; 0 = success
  int auto_open = 1;     // d4open also opens the production index
  int open_error = 1;    // report a failed open through the error hook
  int create_error = 1;  // report a failed create through the error hook
  int safety = 1;        // creating never overwrites an existing file (0:
                         // d4create and i4create replace it)
};

// Table and index descriptions; lists end with an entry whose name is null.
struct FIELD4INFO {
  const char* name;  // at most 10 characters; stored upper-cased
  int type;          // 'C'
  int len;           // 1..254 (the program uses up to 60)
  int dec;           // 0
};
struct TAG4INFO {
  const char* name;        // tag name, at most 10 characters
  const char* expression;  // a field name
  const char* filter;      // "" (none)
  int unique;              // 0
  int descending;          // 0
};

int d4init(CODE4* cb);
// Closes every table still open on the context.
int d4init_undo(CODE4* cb);

// Reports: every failure and every damage is reported once through the
// error hook (below) with the file and what happened, in a text of at most
// 60 characters, except the two that a caller may expect: a missing file
// on open (reported only when open_error is on) and a name that is taken
// on create (only when create_error is on).
//
// Files beside a table: the library writes no file but the table's own and
// these, all in the directory of the file concerned (for a file that is a
// symbolic link, the directory of the file it points at):
//   NAME.EXT.$XXXXXX  a temporary file (X: 0-9, A-Z): a new table, index or
//                     copy is written under it, exclusively and never
//                     through a link, and renamed into place when whole;
//                     one left by a crash is removed the next time.
//   NAME.MDX.BAD, NAME.MDX.BAD2 ...   an index that could not be used,
//                     kept when a new one was built (never overwritten).
//   NAME.DBF.ROWS, NAME.DBF.ROWS2 ... rows found past a data file's count,
//                     kept as a data file of their own.
// isTemporaryName and isKeptName tell these names.
//
// Links: a table or index that is a symbolic link is read and written
// where the link points; pack, zap and a rebuild replace that file and the
// link stays. New files are never created through a link.
//
// Every call accepts a null handle: it does nothing and returns e4parm (or
// 0 / null where the result is a count or a handle).
//
// A table whose write failed (e4write, e4full) or that turned out damaged
// while open (e4data) is failed until it is closed: every further change
// returns that code and writes nothing; reads still work.
//
// Changes to the data file are held in memory and written by the next
// flush: at d4close, before d4pack, d4zap, i4reindex and i4open read the
// rows, and whenever the changes held pass a few MiB. A flush writes the
// rows first, then the header's count and date, then (at d4close) the
// index: a crash leaves whole rows counted right, and an index that is
// current or found out of step at the next i4open and rebuilt. A failed
// flush fails the table like any failed write. Reads always see the
// changes. Another program sees them only after the flush; d4open of a file
// already open here flushes the other handle first.
//
// Other programs: the door writes the same files on its nodes while a
// table is open here, and may hold them open for a caller's whole session.
// So a file is never replaced under it: a change is made in the same file
// (pack, zap, d4replace_rows and every index rebuild write in place; a copy
// of a bad index's bytes is what is kept aside), and every write is made
// under whole-file write locks of the .DBF and the .MDX, the locks a dBASE
// library in its multi-user mode honours (its record and file locks
// conflict with them): taken for as long as the change takes, after a
// wait of up to d4lock_wait seconds for another program's lock, else the
// change fails with e4locked, reported as "the door is writing NAME.DBF;
// nothing was done, try again", and nothing is written. Under the lock the
// header is read again before anything is written:
//  - Rows another program appended meanwhile are never written over: they
//    keep their numbers, the rows appended here and not yet written follow
//    them, and d4recno follows the row it was on. A caller that hands out
//    the number of a row it appended (the row a dialog then shows) takes
//    it after d4flush (or under d4lock).
//  - Rows whose numbers the caller used in what it wrote (d4fixed_recno):
//    rows appended meanwhile stop the flush; nothing held is written, the
//    table is failed with e4changed, reported with its file.
//  - A data file made shorter, or replaced by another file at its name, is
//    failed the same way while changes are held, nothing written.
//  - A row changed here is written field by field over the row as it is on
//    disk then: the fields another program changed since it was read here
//    (and this program did not) keep their new values.
//  - The index of a table another program changed is rebuilt from the rows
//    when this handle wrote to it, so the index written at d4close holds
//    every row, the other program's too; index blocks held here are never
//    written over an index another program wrote since they were read. A
//    handle that changed nothing writes nothing, index included.
// A program that takes no locks may write at the very same moment: the
// writes that could go over its rows (new rows, the count, the cut of a
// shortened file) look at the file once more as their last step and take
// in what it wrote; the window left is a few system calls wide.
// A batch run that must know whether another program changed the files it
// writes watches them (d4watch).

// Creates a data file (exclusive: an existing file is left untouched and the
// call fails with e4create) and returns it open, or null. cb->error_code is
// 0 or the cause. With a tag list the production index is created too.
DATA4* d4create(CODE4* cb, const char* name, const FIELD4INFO* fields,
                const TAG4INFO* tags);
// Opens a data file; null with cb->error_code = e4open (missing; reported
// only when open_error is on), or, always reported: e4notfile (a directory,
// a FIFO, a device, a link to nothing, ...; never opened, so never blocks),
// e4access (no permission to read it), e4format (not a dBASE IV data file,
// or shorter than a header), e4data (a damaged header: never written to)
// or e4read. A file holding whole rows past its header count opens, and
// that is reported (e4rows). With auto_open on and the production flag set
// in its header, the .MDX of the same base name is opened too.
DATA4* d4open(CODE4* cb, const char* name);
// What lies past the header count of an open data file, on disk now:
// *rows whole rows (R bytes each whose first byte is a deletion flag), then
// *bytes more bytes (normally 0 or the one end-of-file byte 0x1A). 0, or
// e4parm / e4read. Whole rows found so are kept before the file is written
// over them: before rows are appended and before a pack or zap, they are
// written to NAME.DBF.ROWS (or .ROWS2, ...: never over an earlier one) as a
// data file with the table's header counting them, synced, and only then
// cut from the table. When they cannot be kept (a full disk, no
// permission), that change fails like a failed write and nothing is
// written.
int d4past_count(DATA4* d, long* rows, long* bytes);
// Writes what is held, closes the table and its index. 0, or e4write /
// e4full when a write failed (now, or earlier while the table was open:
// the changes made since are lost, and the index is not written either),
// or e4changed (see "Other programs"; the index is not written either). A
// null handle is accepted (0).
int d4close(DATA4* d);
// Writes what is held (rows, then the index) and keeps the table open. 0,
// or the failure as for d4close. The position follows a row appended here
// when rows another program appended went before it.
int d4flush(DATA4* d);
// Takes the table's locks (its .DBF and .MDX) for a change that reads
// before it writes, so that no other program that locks writes in between:
// waits up to d4lock_wait seconds, then reads the table again as it is now
// (the header; the index when another program wrote either file). Nested:
// counted. 0, or e4locked (reported, nothing changed) or the failure of
// the reading again. d4unlock writes what is held (as d4flush) and lets the
// locks go; d4close lets them go too.
int d4lock(DATA4* d);
int d4unlock(DATA4* d);
// The table as it is now, without a lock: with nothing held here, rows
// another program appended, removed or rewrote since they were read are
// what d4reccount and d4go give from now on. 0 or an error.
int d4refresh(DATA4* d);
// How long a change waits for another program's lock, in seconds (default
// 5; 0: one try).
void d4lock_wait(double seconds);
// 0: this program takes no locks at all (a stand-in for a program that
// does not lock); 1: the default.
void d4locking(int on);
// on 1: the numbers of the rows appended from now on are used in what is
// written (a game number): rows another program appends before they are
// written stop the flush (e4changed) instead of going before them. 2: the
// same, and at the flush that ends a change (d4unlock, d4flush, d4close) the
// rows are looked at again a moment after they went out, before the index
// names them: a program that takes no locks may have found their place
// clear just before and written its own there just after; then its rows
// stay, these are taken back (or, where that would cut the other's, marked
// deleted) and the flush fails with e4changed. 0 again for the default.
void d4fixed_recno(DATA4* d, int on);
// The record buffer (the deletion flag, then the fields) and its length in
// bytes, the flag included (0 for null); valid while the table is open, changed by d4go and the field assignments.
const char* d4record(DATA4* d);
int d4record_width(DATA4* d);

long d4reccount(DATA4* d);
// Reads record rec into the record buffer. Outside 1..reccount: the buffer
// becomes blank, the position is 0 and e4parm is returned; nothing is read.
int d4go(DATA4* d, long rec);
long d4recno(DATA4* d);
// Appends a record of blanks, keeps the index current, positions on it.
int d4append_blank(DATA4* d);
// Writes the record buffer to record rec (outside 1..reccount: nothing is
// written, e4parm); the index follows a changed key.
int d4write(DATA4* d, long rec);
// Marks the current record deleted, on disk by the next flush or the close
// (the key stays in the index). Nothing when there is no current record.
void d4delete(DATA4* d);
// 1 when the record buffer holds a row marked deleted.
int d4deleted(DATA4* d);
// Removes the rows marked deleted and rebuilds the index, in place: the
// rows after a removed one move up, the file is cut after the last, the
// index is built again in its file (the same files, for another program
// that has them open); when no row is marked deleted, the table stays as it
// is (its index is current). A crash in the middle leaves a mixture: a
// caller that must be able to go back copies the files first.
int d4pack(DATA4* d);
// Removes rows first..last physically, renumbers the rows after them and
// rebuilds the index; in place, as d4pack.
int d4zap(DATA4* d, long first, long last);
int d4num_fields(DATA4* d);
// Seeks text on the table's tag (the one tag of its index): the text is
// padded with blanks to the key length. 0 (r4success) only on an exact
// match, positioned on the first such key in key order (ties in record
// order); otherwise r4after or r4eof, positioned on the next key or at 0.
// A text longer than the key is cut to the key length. Without an index:
// e4parm, position unchanged.
int d4seek(DATA4* d, const char* text);

// Every record of the table in record order, as the table holds it (the
// changes held included), read in large chunks: fn(rec, row) with row
// pointing at d4record_width bytes (the deletion flag first), valid during
// the call. Stops at fn's first non-zero result and returns it; else 0, or
// e4read / e4data when a read failed (the data file is then failed). The
// record buffer and position are not changed.
int d4scan(DATA4* d, const std::function<int(long rec, const char* row)>& fn);
// Replaces every row of the table by the n rows at rows (n *
// d4record_width bytes, each with its deletion flag), in place as d4pack
// does it (the header as it was, with the new count and today's date; rows
// already as they should be are not written), and builds its index again
// in bulk; rows another program appends meanwhile follow them. Rows past
// the count are kept first (d4past_count). 0, or the failure (reported).
// Position 0.
int d4replace_rows(DATA4* d, const char* rows, long n);

// Rewrites the table in place row by row, as d4pack does: each row as it
// is on disk at that moment goes to each(rec, row, emit), which emits the
// rows that take its place (none, itself, itself changed, more), then
// after(emit) emits rows to follow them all; rows another program appends
// while this works follow those. A row is read just before its new form is
// written, so a change another program makes to it until then is in what
// each sees. emit returns non-zero when a write failed (each and after then
// return it). The index is built again from the new rows. 0, or the
// failure (reported). Position 0.
using EmitRow = std::function<int(const char* row)>;
int d4rewrite_rows(DATA4* d, const std::function<int(long rec, const char* row, const EmitRow& emit)>& each,
                   const std::function<int(const EmitRow& emit)>& after);

// Field j (1-based) of the table, or null.
FIELD4* d4field_j(DATA4* d, int j);
// The field's text in the record buffer, full width, blank padded, and
// terminated. The pointer stays valid until the next f4str call on the same
// table, or until the table is closed.
char* f4str(FIELD4* f);
int f4len(FIELD4* f);
// Where the field's text starts in a record (the deletion flag is byte 0);
// 0 for null.
int f4offset(FIELD4* f);
// The field's name as stored (upper case); "" for null. Valid while the
// table is open.
const char* f4name(FIELD4* f);
// Copies value into the record buffer, padded with blanks, cut at the width.
void f4assign(FIELD4* f, const char* value);

// Creates the .MDX of an open table with the given tags and builds them from
// the rows. name null: the production index (flag set in the .DBF header);
// a name: the index file of that name, not production. A bare name is put
// beside the data file. Exactly one tag, on a field, ascending, no filter,
// not unique (else e4parm). Exclusive like d4create (e4create). The index
// handle lives as long as the table; the table keeps at most one index.
INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags);
// Opens the named .MDX of an open table (name null: the production one).
// The file is checked against the rows, once per state of the two files in
// a process: an index this library wrote or checked, found with its data
// file exactly as they were left (their stamps and the row count), is
// trusted without reading either again; any change by another program
// brings the check back (see forgetCheckedIndexes in core.h). One that is
// damaged or out of step (left from before a crash) is rebuilt from them,
// in its own file, when its key can still be read from it: a copy of the
// old bytes is kept aside (NAME.MDX.BAD) and that is reported (e4index);
// one that only lacks the keys of the last rows (another program appended
// them and has not added their keys, or keeps no .MDX) is rebuilt and
// reported without a copy. Null with error_code = e4open when missing (reported
// only when open_error is on), or, reported: e4format when its form is not
// one this library keeps (or its key is not a field), e4index when it is
// damaged beyond knowing its key, e4notfile / e4access when it is not a
// regular file or cannot be read; such files are left as they are.
INDEX4* i4open(DATA4* d, const char* name);
// Opens the named .MDX of an open table as the index of the one tag in
// tags, and never gives an index that does not work:
//  - missing: created from tags and built from the rows, silently;
//  - a sound index on the tag's key field that matches the rows: opened;
//  - anything else that is there (damaged, out of step, another table's
//    index, on another field, a form this library does not keep, not a
//    regular file, a link to one of these, unreadable): reported once
//    (e4index, what is wrong and that it was rebuilt) and built again from
//    the rows: a regular file in place, after a copy of its bytes was kept
//    under NAME.MDX.BAD (.BAD2, ...; no copy of one that only lacks the
//    keys of the last rows); anything else is moved aside under that name
//    (a link as the link itself, what it points at left alone, except that
//    an index of this key that is only out of step is rebuilt where the
//    link points) and a new index put in its place.
// Null when that cannot be done, with error_code = e4access (no permission
// to change the directory, a read-only file system), e4full (no room),
// e4create (the bad file could not be moved aside, or all kept names are
// taken), e4write, e4parm (bad tags) or the table's own failure; reported
// once. The table stays open without an index.
INDEX4* i4open_build(DATA4* d, const char* name, const TAG4INFO* tags);
// Rebuilds every tag from the rows by a bulk build, in the index's own file.
int i4reindex(INDEX4* i);
// Builds the index file name of an open table again from the rows with the
// one tag in tags, whatever the file holds now: a regular file in place
// (nothing kept aside), a missing one created; anything else as
// i4open_build does. The index is open afterwards. Null with error_code
// set, as i4open_build.
INDEX4* i4rebuild(DATA4* d, const char* name, const TAG4INFO* tags);

// The sort: entries of a fixed-length key and record number, returned in
// ascending key order (bytes compared unsigned), equal keys in the order
// they were put.
struct SORT4 {
  struct SortImpl* impl = nullptr;
};
// s4put after s4get_init: e4parm. When s4get reports that none is left the
// sort's memory is released (s4free is then optional); s4init on a SORT4
// still holding a sort releases that one first.
int s4init(SORT4* s, CODE4* cb, int sort_len, int info_len);
int s4put(SORT4* s, long rec, const void* sort_data, const void* info);
int s4get_init(SORT4* s);
// 0 and the next entry; non-zero when none is left. The pointers stay valid
// until the next s4get.
int s4get(SORT4* s, long* rec, void** sort_data, void** info);
void s4free(SORT4* s);

// Watching the data files a batch run writes, for another program's
// changes: d4watch notes the file's state now (its size, last-write time
// and identity); from then on every open and flush of it here compares the
// file with what this program last saw or left. d4watch_state: t4written
// when this program wrote the file since, t4foreign when another program
// changed it (looked at once more now); 0 for a file not watched.
// d4watch_end forgets every watched file. d4watch: 0, or e4open when there
// is no such file.
enum : int { t4written = 1, t4foreign = 2 };
int d4watch(const char* name);
int d4watch_state(const char* name);
void d4watch_end();

// True for a name (without its directory) under which the library writes a
// temporary file, or older versions did (NAME.DB$, NAME.MD$); files with
// such names are left only by an interrupted run.
bool isTemporaryName(const char* fileName);
// True for a name under which the library kept a file aside (.BAD, .ROWS
// and their numbered forms).
bool isKeptName(const char* fileName);

// Errors the library reports on its own (a damaged file, a full disk, a
// failed open or create when reporting is on) go to one hook; without a hook
// they are written to stderr. Returns the previous hook.
using e4hook_fn = void (*)(int code, const char* file, const char* what);
e4hook_fn e4set_hook(e4hook_fn hook);
// What the report the hook is given now tells, asked from within the hook:
// e4failure (something failed, or a file is damaged and was refused), or
// e4notice: something the library found and put right itself, and the
// call that found it goes on (an index rebuilt from its rows, rows found
// past the count, which are kept before anything is written over them).
enum : int { e4failure = 0, e4notice = 1 };
int e4report_kind();
