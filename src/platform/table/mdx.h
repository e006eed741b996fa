// The multiple-index file (.MDX) with its one tag: a B-tree of
// (key, record number) items in 512-byte pages and 1024-byte blocks, kept
// in a small write-back block cache. A file is checked when it is opened
// (structure) and against its table (check()); the library never trusts a
// file that fails either: it is rebuilt from the rows.
//
// Item order is (key bytes unsigned, record number). Interior separators
// are the greatest key of their child's subtree and are kept exact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/table/fileio.h"
#include "platform/table/format.h"
#include "platform/table/keysort.h"

namespace ks::table {

namespace mdx_detail {
class Node;
}

// Blocks kept in memory per open index at most (1 KiB each; default 32768,
// 32 MiB, of which a small index uses only what it holds).
void setIndexCacheBlocks(std::size_t blocks);
std::size_t indexCacheBlocks();

// What this program knows of an index file it writes: the file's stamp
// after this program's last write to it, and whether another program (the
// door keeps its own index current) wrote to it since.
struct WriteWatch {
  io::Stamp known;
  bool foreign = false;
  void reset(const io::File& f) {
    known = f.stamp();
    foreign = false;
  }
  void before(const io::File& f) {
    if (f.stamp() != known) foreign = true;
  }
  void after(const io::File& f) { known = f.stamp(); }
  // A write to f made only while nobody else wrote to it since this
  // program's last look (the look is the last step before the write);
  // when another program did, nothing is written and foreign is set.
  io::Error write(io::File& f, const void* buf, std::size_t n, std::uint64_t off) {
    if (foreign) return io::Error::changed();
    io::Error e = f.writeIf(buf, n, off, [&] { return f.stamp() == known; });
    if (e.isChanged()) foreign = true;
    if (!e) after(f);
    return e;
  }
};

class BlockCache {
 public:
  void reset(io::File* f, int blockBytes, std::size_t capacity);
  // Told before and after each block this cache writes.
  void setWatch(WriteWatch* w) { watch_ = w; }
  // Whether a changed block is held.
  bool dirty() const;
  // The block at page, read when not cached; null on a short read.
  // The pointer stays valid until the next get()/fresh().
  std::uint8_t* get(std::uint32_t page, bool forWrite);
  // A zeroed block for page, marked changed; nothing is read.
  std::uint8_t* fresh(std::uint32_t page);
  // Writes every changed block. What the first failed write ran into (a
  // failed eviction included), else none.
  io::Error flush();
  void discard();
  const io::Error& error() const { return err_; }

 private:
  struct Slot {
    std::uint32_t page = 0;
    bool used = false;
    bool dirty = false;
    bool ref = false;
  };
  int victim();
  static constexpr std::size_t kChunk = 256;  // blocks per allocation
  std::uint8_t* mem(int s) {
    std::size_t i = static_cast<std::size_t>(s);
    return chunks_[i / kChunk].get() + (i % kChunk) * blockBytes_;
  }
  io::File* f_ = nullptr;
  std::size_t blockBytes_ = 0;
  std::size_t capacity_ = 0;
  // Blocks live in chunks allocated as the cache fills: a small index
  // costs one chunk.
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::vector<Slot> slots_;
  std::vector<std::int32_t> where_;
  std::size_t hand_ = 0;
  io::Error err_;
  WriteWatch* watch_ = nullptr;
};

// What a writer keeps in an index beside its tree (format.h): the
// language driver of the keys' text (header byte 31, tag header byte 11),
// the tag's change counter and the date it was made. A new index takes
// the table's language byte, counter 1 and today; one built in place of a
// file whose headers could be read keeps that file's bytes (another
// writer's values stay), its counter one up.
struct TagBook {
  bool fromFile = false;
  std::uint8_t language = kLanguageCp437;     // header byte 31
  std::uint8_t tagLanguage = kLanguageCp437;  // tag header byte 11
  std::uint8_t counter = 0;                   // the file's counter (fromFile)
  std::uint8_t date[3] = {0, 0, 0};           // the file's date (fromFile; 0: none)
};

struct TagSpec {
  std::string name;        // upper case, <= 10 characters
  std::string expression;  // the key field's name
  int keyLen = 0;
  std::string baseName;    // the data file's base name (header offset 4)
  bool production = false;
  TagBook book;
};

class MdxFile {
 public:
  enum : int { kStale = 1 };

  // Opens and checks the file's structure: header, tag, every node reached
  // from the root, the free list. 0, e4open (missing), e4notfile (not a
  // regular file), e4access / e4read (cannot be read), e4format (a form this
  // library does not keep, e.g. several tags), e4index (damaged). Nothing
  // is reported: problem() says what was wrong, for the caller to report
  // (it may rebuild the file). tag() holds what could be read of the tag
  // even then.
  int open(const std::string& path);
  // The same without walking the tree and the free list: for a file known
  // to be sound and in step (checked before in this state, or just built).
  int openKnown(const std::string& path);
  struct Problem {
    int code = 0;
    long page = -1, offset = -1;
    std::string what;
  };
  const Problem& problem() const { return problem_; }
  // Compares the tree with the table: entries == count and the same
  // (record, key) multiset (hash). 0, or kStale.
  int check(long count, std::uint64_t rowHash) const {
    return count == entries_ && rowHash == treeHash_ ? 0 : kStale;
  }
  // The items the tree holds (known once the file opened).
  long entries() const { return entries_; }
  void close();
  // Closes without writing what the cache holds (the file is then stale).
  void abandon();
  bool isOpen() const { return file_.isOpen(); }
  const std::string& path() const { return path_; }
  // The open file (its stamp).
  io::File& file() { return file_; }
  // The tag as read.
  const TagSpec& tag() const { return tag_; }
  // The same with the counter as the file holds it now (another program
  // may have counted its own changes since): what a file built in its
  // place keeps.
  TagSpec tagNow();
  int keyLen() const { return keyLen_; }
  // The code of a failed write (the file is then out of step), else 0.
  int failure() const { return failed_; }
  // Changes held that flush() would write.
  bool pending() const { return changed_ || headDirty_ || cache_.dirty(); }
  // Another program wrote to the file since this handle opened or last
  // wrote it: what the handle holds of the tree may be out of date, and
  // what it wrote since may have gone over the other's change.
  bool writtenElsewhere() const { return watch_.foreign || file_.stamp() != watch_.known; }
  // io::File::stampNow, refused (EAGAIN, nothing set) when the file was
  // written elsewhere.
  io::Error stampNow(io::Stamp* out);

  // Writes a complete file holding the sorted entries (bulk build: full
  // leaves, then the levels above) to out, its bookkeeping from tag.book.
  // With guard, each write is made only while no other program wrote to
  // out since the one before (the first: since the call began): else
  // Error::changed(), the file left half written.
  static io::Error writeImage(io::File& out, const TagSpec& tag, const KeySorter& sorted, bool guard = false);
  // Rebuilds this open file in place from the sorted entries. e4changed:
  // another program wrote to the file while it was rebuilt (the caller
  // builds it again).
  int rebuild(const KeySorter& sorted);

  // Tree changes. 0, e4write/e4full (the file failed), e4index (the tree
  // does not hold the item to remove: it is stale).
  int insert(const std::uint8_t* key, std::uint32_t rec);
  int remove(const std::uint8_t* key, std::uint32_t rec);
  // Writes changed blocks and headers.
  int flush();

  // Cursor over the items in order.
  // seek: first item with key >= key; true when one exists.
  bool seek(const std::uint8_t* key);
  bool first();
  bool next();
  const std::uint8_t* curKey() const { return curKey_.data(); }
  std::uint32_t curRec() const { return curRec_; }

  // Our own invariants, stricter than what a file must satisfy to be read:
  // every separator is exactly its child's greatest key, no node but the
  // root is empty, every leaf is at the same depth. For tests and debugging.
  bool exact();

  static std::uint64_t entryHash(const std::uint8_t* key, int len, std::uint32_t rec);

 private:
  struct Up;
  struct Down;
  struct Single;
  int openWith(const std::string& path, bool walkTree);
  // Reads and checks the header, the tag header and (walkTree) the whole
  // tree and free list; one job each below.
  int parse(bool walkTree = true);
  void readTagLeniently(long long size);
  int checkHeader(long long size);
  int checkTagHeader();
  void keepBookkeeping();
  void prepareCache();
  int walkTreeAndFreeList();
  int walk(std::uint32_t page, int depth, const std::uint8_t* lo, const std::uint8_t* hi,
           std::vector<std::uint8_t>& seen, std::vector<std::uint8_t>& prev, bool& havePrev);
  // A problem of the file: recorded while it is opened, else reported.
  // bad() is damage (e4index).
  int refuse(int code, long page, long offset, const char* what);
  int bad(long page, long offset, const char* what);
  // A block may start at page: after the header pages, wholly inside the file.
  bool pageOk(std::uint32_t page) const {
    return page >= kMdxHeaderPages &&
           static_cast<std::uint64_t>(page) + static_cast<std::uint64_t>(blockPages_) <= pages_;
  }
  int failWrite(const io::Error& err);
  // The node at page from the cache (forWrite: it will be changed); a null
  // view when page is not a block of the file, its read failed or its count
  // is above the capacity.
  mdx_detail::Node node(std::uint32_t page, bool forWrite);
  mdx_detail::Node view(std::uint8_t* block) const;
  // The over-full node image of a split.
  mdx_detail::Node scratch();
  bool lastEntry(std::uint32_t page, std::uint8_t* key, std::uint32_t* rec);
  int chooseChild(std::uint32_t page, const std::uint8_t* key, std::uint32_t rec);
  int insertAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Up& up);
  int insertInLeaf(std::uint32_t page, mdx_detail::Node b, const std::uint8_t* key, std::uint32_t rec, Up& up);
  int insertInInterior(std::uint32_t page, int depth, mdx_detail::Node b, const std::uint8_t* key,
                       std::uint32_t rec, Up& up);
  int split(std::uint32_t page, std::uint32_t items, bool leaf, Up& up);
  int removeAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Down& dn);
  int removeInLeaf(std::uint32_t page, mdx_detail::Node b, const std::uint8_t* key, std::uint32_t rec, Down& dn);
  int fixSingle(std::uint32_t page, std::uint32_t t, Down& dn);
  int mergeSingle(const Single& f, Down& dn);
  int borrowForSingle(const Single& f);
  std::uint32_t allocPage();
  void freePage(std::uint32_t page);
  // The tag header's bookkeeping as the tree is now (before a write of
  // changes): its size, the counter one up, whether it holds a key and,
  // when its shape changed, its first and last leaf.
  void noteChanges(bool shapeChanged);
  // Moves the cursor to the next item when it is past a leaf's end.
  bool settle();
  bool exactAt(std::uint32_t page, int depth, int* leafDepth, std::vector<std::uint8_t>& max, bool root);

  io::File file_;
  std::string path_;
  BlockCache cache_;
  WriteWatch watch_;
  TagSpec tag_;
  std::vector<std::uint8_t> header_;  // pages 0-3
  std::vector<std::uint8_t> tagHdr_;  // the tag header block
  std::uint32_t tagPage_ = 0;
  std::uint32_t root_ = 0;
  std::uint32_t pages_ = 0;
  std::uint32_t freeHead_ = 0;
  // The block and its items, from the headers.
  int blockBytes_ = 0, blockPages_ = 0;
  int keyLen_ = 0, itemLen_ = 0, maxKeys_ = 0;
  bool headDirty_ = false;
  bool changed_ = false;  // the tree changed since the last flush
  int failed_ = 0;
  bool opening_ = false;
  Problem problem_;
  long entries_ = 0;
  std::uint64_t treeHash_ = 0;
  std::vector<std::uint8_t> scratch_;  // an over-full node: a block and room for more

  struct Level {
    std::uint32_t page;
    int idx;
  };
  std::vector<Level> path_stack_;
  std::vector<std::uint8_t> curKey_;
  std::uint32_t curRec_ = 0;
};

}  // namespace ks::table
