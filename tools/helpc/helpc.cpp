/*
 * Compiles a help source text into a binary help file with an index by context number, plus a
 * Pascal const list of the topic names. compile() drives one Compiler: run() cuts the source into
 * topics, paragraphs and references and assigns the numbers, then write() lays out the bytes.
 * References keep their target as a name until write(), when all definitions are known, so a topic
 * may refer to one defined later. Errors are collected without stopping the parse, and a single
 * one suppresses the output; warnings do not.
 */
#include "tools/helpc/helpc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace helpc {

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxParagraph = 4096;
// With this limit the index in write() has at most 16380 entries, so its count fits the 16-bit
// field.
constexpr int kMaxContext = 16379;

struct Ref {
  std::string target;
  int offset;  // 1-based in the topic's text
  int length;
  int line;
};

// wrap is true for text starting in the first column, whose source lines are joined with blanks.
// Indented text has wrap false and keeps its line ends.
struct Paragraph {
  bool wrap;
  std::string text;
};

struct Topic {
  std::vector<Paragraph> paragraphs;
  std::vector<Ref> refs;
  // Grows only when a paragraph is flushed; until then the open paragraph's length has to be added
  // to get a position in the topic.
  int size = 0;  // bytes of all paragraphs
};

struct Compiler {
  std::string name;
  Result result;
  std::vector<Topic> topics;
  std::map<std::string, int> numbers;          // name -> context
  // One topic may appear under several contexts. If two names carry the same number, the later
  // entry wins in the index.
  std::vector<std::pair<int, int>> contexts;   // (context, topic)
  // The last number given out. An unnumbered name gets the next one and an explicit number moves
  // the count: "A, B=20, C" yields 3, 20 and 21.
  int counter = 2;

  void error(int line, const std::string& text) {
    result.errors.push_back(name + "(" + std::to_string(line) + "): " + text);
  }
  void warning(int line, const std::string& text) {
    result.warnings.push_back(name + "(" + std::to_string(line) + "): " + text);
  }

  static bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
  }

  // Case does not matter, and a blank or the line's end must follow, so ".topics" is no topic
  // line. A bare ".topic" is one, and topicDefinition then reports the missing name.
  static bool isTopicLine(const std::string& s) {
    if (s.size() < 6) return false;
    std::string head = s.substr(0, 6);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == ".topic" && (s.size() == 6 || std::isspace(static_cast<unsigned char>(s[6])));
  }

  // ".topic Name[=n], Name ..."
  void topicDefinition(const std::string& s, int line, int topic) {
    std::string rest = s.substr(6);
    size_t i = 0;
    bool any = false;
    // The <= gives a trailing comma one more, empty item. That item is accepted if a name came
    // before it, whereas an empty item followed by a comma is an error.
    while (i <= rest.size()) {
      size_t comma = rest.find(',', i);
      std::string item = rest.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
      i = comma == std::string::npos ? rest.size() + 1 : comma + 1;
      // trim
      size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
      if (a == std::string::npos) {
        if (comma != std::string::npos || !any) error(line, "Topic name expected");
        continue;
      }
      item = item.substr(a, b - a + 1);
      std::string nm = item;
      int number = -1;
      size_t eq = item.find('=');
      if (eq != std::string::npos) {
        nm = item.substr(0, eq);
        nm.erase(nm.find_last_not_of(" \t") + 1);
        std::string num = item.substr(eq + 1);
        num.erase(0, num.find_first_not_of(" \t"));
        // Digits only, so no sign gets through and -1 can stand for "no number given". The limit
        // of six digits keeps stoi from overflowing.
        if (num.empty() || !std::all_of(num.begin(), num.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            num.size() > 6) {
          error(line, "Number expected");
          continue;
        }
        number = std::stoi(num);
      }
      if (nm.empty() || !std::all_of(nm.begin(), nm.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_';
          })) {
        error(line, "Bad topic name \"" + nm + "\"");
        continue;
      }
      if (number < 0) number = counter + 1;
      if (number > kMaxContext) {
        error(line, "Topic number too large");
        continue;
      }
      counter = number;
      if (numbers.count(nm)) {
        error(line, "Redefinition of " + nm);
        continue;
      }
      numbers[nm] = number;
      contexts.emplace_back(number, topic);
      any = true;
    }
  }

  // Removes the braces of the references of one source line; the text stays
  // with its blanks as FFh. base: offset of the line's first byte in the topic.
  std::string scanRefs(const std::string& s, int line, int base, Topic& t) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '{') {
        out += s[i];
        continue;
      }
      size_t close = s.find('}', i + 1);
      if (close == std::string::npos) {
        error(line, "Unterminated topic reference");
        out += s.substr(i);
        break;
      }
      std::string inner = s.substr(i + 1, close - i - 1);
      // "{Name}" shows and targets the same word; "{text:Name}" shows text and targets Name.
      std::string text = inner, target = inner;
      size_t colon = inner.find(':');
      if (colon != std::string::npos) {
        text = inner.substr(0, colon);
        target = inner.substr(colon + 1);
        target.erase(0, target.find_first_not_of(" \t"));
        target.erase(target.find_last_not_of(" \t") + 1);
      }
      if (text.size() > 255) {
        error(line, "Reference text too long");
        text.resize(255);
      }
      // Counted in the text without braces: for "See {the list:Areas}" at base 0, out holds 4
      // characters, so the offset is 5 and the length 8.
      int offset = base + static_cast<int>(out.size()) + 1;
      for (char& c : text)
        if (c == ' ') c = static_cast<char>(0xFF);
      out += text;
      t.refs.push_back({target, offset, static_cast<int>(text.size()), line});
      i = close;
    }
    return out;
  }

  void run(std::istream& in) {
    std::vector<std::string> lines;
    std::string s;
    while (std::getline(in, s)) {
      if (!s.empty() && s.back() == '\r') s.pop_back();
      lines.push_back(s);
    }
    size_t n = lines.size();
    size_t i = 0;
    // Before the first topic: blank lines only.
    while (i < n && !isTopicLine(lines[i])) {
      if (!blank(lines[i])) error(static_cast<int>(i + 1), "TOPIC expected");
      ++i;
    }
    while (i < n) {
      int topicIndex = static_cast<int>(topics.size());
      topics.emplace_back();
      Topic& t = topics.back();
      topicDefinition(lines[i], static_cast<int>(i + 1), topicIndex);
      ++i;
      // Blank lines are not paragraphs: they become line feeds at the head of the next one, so two
      // of them give "\n\n" before its text. Those at the end of a topic are dropped.
      int pendingBreaks = 0;
      Paragraph cur{true, std::string()};
      bool open = false;
      auto flush = [&] {
        if (!open) return;
        if (cur.text.size() > kMaxParagraph) error(static_cast<int>(i), "Text too long");
        t.size += static_cast<int>(cur.text.size());
        t.paragraphs.push_back(cur);
        cur.text.clear();
        open = false;
      };
      while (i < n && !isTopicLine(lines[i])) {
        const std::string& l = lines[i];
        int lineNo = static_cast<int>(i + 1);
        ++i;
        if (!l.empty() && l[0] == '.') {
          error(lineNo, "TOPIC expected");
          continue;
        }
        if (l.size() > kMaxLine) error(lineNo, "Line too long");
        if (blank(l)) {
          flush();
          ++pendingBreaks;
          continue;
        }
        bool wrap = l[0] != ' ' && l[0] != '\t';
        // A change between flush and indented text starts a new paragraph even without a blank
        // line.
        if (open && wrap != cur.wrap) flush();
        if (!open) {
          cur.wrap = wrap;
          cur.text.assign(pendingBreaks, '\n');
          pendingBreaks = 0;
          open = true;
        }
        // The paragraph must already be open with its leading line feeds in place, since the base
        // passed here counts them; otherwise reference offsets would come out too small.
        std::string text = scanRefs(l, lineNo, t.size + static_cast<int>(cur.text.size()), t);
        cur.text += text;
        cur.text += wrap ? ' ' : '\n';
      }
      flush();
      if (t.size > 32767) error(static_cast<int>(i), "Topic too long");
    }
  }

  // Low byte first. Negative values keep their two's complement bits, so -1 becomes FF FF.
  static void put16(std::vector<uint8_t>& o, int v) {
    o.push_back(static_cast<uint8_t>(v & 0xFF));
    o.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  static void put32(std::vector<uint8_t>& o, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) o.push_back(static_cast<uint8_t>((u >> (8 * k)) & 0xFF));
  }
  // Writes the opening of an object record: 02h, '[', then the class name with a length byte. The
  // caller adds the closing ']' after the fields.
  static void objectStart(std::vector<uint8_t>& o, const char* cls) {
    o.push_back(0x02);
    o.push_back('[');
    o.push_back(static_cast<uint8_t>(std::char_traits<char>::length(cls)));
    o.insert(o.end(), cls, cls + std::char_traits<char>::length(cls));
  }

  void write() {
    std::vector<uint8_t>& o = result.file;
    // The eight zero bytes are placeholders for the length and the index position, filled in at
    // the end when both are known.
    o = {'F', 'B', 'H', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int32_t> positions;
    for (Topic& t : topics) {
      positions.push_back(static_cast<int32_t>(o.size()));
      objectStart(o, "THelpTopic");
      put16(o, static_cast<int>(t.paragraphs.size()));
      for (const Paragraph& p : t.paragraphs) {
        put16(o, static_cast<int>(p.text.size()));
        put16(o, p.wrap ? 1 : 0);
        o.insert(o.end(), p.text.begin(), p.text.end());
      }
      put16(o, static_cast<int>(t.refs.size()));
      for (const Ref& r : t.refs) {
        // An unknown target is only a warning: the reference is still written, with -1 as its
        // context.
        int target = -1;
        auto it = numbers.find(r.target);
        if (it != numbers.end())
          target = it->second;
        else
          warning(r.line, "Unresolved forward reference \"" + r.target + "\"");
        put16(o, target);
        put16(o, r.offset);
        o.push_back(static_cast<uint8_t>(r.length));
      }
      o.push_back(']');
    }
    std::vector<int32_t> index;
    for (auto [ctx, topic] : contexts) {
      // Grows in steps of ten, so context 3 makes 10 entries and context 23 makes 30. Numbers
      // without a topic stay -1.
      if (ctx >= static_cast<int>(index.size())) index.resize(((ctx + 10) / 10) * 10, -1);
      index[ctx] = positions[topic];
    }
    int32_t indexPos = static_cast<int32_t>(o.size());
    objectStart(o, "THelpIndex");
    put16(o, static_cast<int>(index.size()));
    for (int32_t p : index) put32(o, p);
    o.push_back(']');
    // The stored length leaves out the first 8 bytes, the signature and the length field itself.
    int32_t len = static_cast<int32_t>(o.size()) - 8;
    for (int k = 0; k < 4; ++k) o[4 + k] = static_cast<uint8_t>((static_cast<uint32_t>(len) >> (8 * k)) & 0xFF);
    for (int k = 0; k < 4; ++k) o[8 + k] = static_cast<uint8_t>((static_cast<uint32_t>(indexPos) >> (8 * k)) & 0xFF);

    std::string sym = "const\n";
    // Counts down so that the last constant ends in a semicolon and the others in a comma. The map
    // delivers the names in sorted order, not in source order.
    size_t left = numbers.size();
    for (const auto& [nm, number] : numbers) {
      char line[96];
      std::snprintf(line, sizeof line, "  %-20s = %d%c\n", ("hc" + nm).c_str(), number,
                    --left == 0 ? ';' : ',');
      sym += line;
    }
    result.symbols = sym;
  }
};

}  // namespace

Result compile(std::istream& source, const std::string& sourceName) {
  Compiler c;
  c.name = sourceName;
  c.run(source);
  if (c.topics.empty()) c.error(0, "No topics");
  if (c.result.errors.empty()) c.write();
  c.result.ok = c.result.errors.empty();
  // A member of a local object is not moved implicitly on return; without std::move the whole file
  // would be copied.
  return std::move(c.result);
}

}  // namespace helpc
