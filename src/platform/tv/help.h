// The help system: the compiled help file (16-bit layout: "FBHF" header,
// topic objects, the index object last), its topics, and the window that
// shows one topic and follows its cross references.
//
// The file is never trusted: every count, size and offset is checked, and a
// file that does not hold up gives the "no help" topic for every context.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/tv/views.h"

struct TCrossRef {
  int ref;        // target context (-1: undefined)
  int offset;     // 1-based position in the topic's concatenated text
  uchar length;
};

struct TParagraph {
  bool wrap;
  std::string text;
};

class THelpTopic : public TObject {
 public:
  THelpTopic() = default;
  void addParagraph(bool wrap, std::string text) { paragraphs.push_back({wrap, std::move(text)}); }
  void addCrossRef(TCrossRef ref) { crossRefs.push_back(ref); }
  void setWidth(int aWidth) { width = aWidth; }
  // Lines of the topic wrapped to the width; line numbers from 1.
  int numLines() const;
  std::string getLine(int line) const;
  int getNumCrossRefs() const { return static_cast<int>(crossRefs.size()); }
  // Where cross reference i (0-based) lands: column and line (from 1).
  void getCrossRef(int i, TPoint& loc, uchar& length, int& ref) const;

  std::vector<TParagraph> paragraphs;
  std::vector<TCrossRef> crossRefs;
  int width = 0;

 private:
  // Every wrapped line: its paragraph's offset in the concatenated text and
  // its bytes.
  struct Line {
    int start;
    std::string text;
  };
  std::vector<Line> lines() const;
};

// The text of the "no help" topic.
extern const char* const noHelpText;

class THelpFile : public TObject {
 public:
  // Reads the whole stream (the help file object owns it and deletes it).
  // A null or unreadable stream, or one that is not a help file, gives an
  // empty index.
  explicit THelpFile(std::istream* s);
  // The bytes of a help file already in memory.
  explicit THelpFile(std::vector<uint8_t> bytes);
  ~THelpFile() override;
  // A new topic for the context (the caller destroys it); the "no help"
  // topic when there is none or it cannot be read.
  THelpTopic* getTopic(int context);
  THelpTopic* invalidTopic();
  // Number of index entries (0 for a file that could not be read).
  int indexSize() const { return static_cast<int>(index.size()); }

  // Largest help file read (bigger ones are treated as damaged).
  static constexpr size_t kMaxFileSize = 16u << 20;

 private:
  void readIndex();
  bool readTopic(size_t pos, THelpTopic& topic) const;
  std::istream* stream = nullptr;
  std::vector<uint8_t> data;
  std::vector<int32_t> index;
};

class TScrollBar;

class THelpViewer : public TView {
 public:
  THelpViewer(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar,
              THelpFile* aHelpFile, ushort context);
  ~THelpViewer() override;
  void shutDown() override;
  void draw() override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  // A new width wraps the topic again.
  void changeBounds(const TRect& bounds) override;
  void switchToTopic(int keyRef);
  void scrollTo(int x, int y);

  THelpFile* hFile;
  THelpTopic* topic;
  int selected = 1;
  TPoint delta{0, 0};
  TPoint limit{0, 0};
  TScrollBar* hScrollBar;
  TScrollBar* vScrollBar;

 private:
  void makeSelectVisible(int selected);
  void setLimit(int x, int y);
  bool crossRefKey(ushort keyCode);
  bool scrollKey(ushort keyCode);
  void clickCrossRef(const TEvent& event);
};

class THelpWindow : public TWindow {
 public:
  // Owns hFile: it goes with the window.
  THelpWindow(THelpFile* hFile, ushort context);
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  // Run by the application over its desktop: zoomed, moved or sized it keeps
  // to the desktop, so the menu bar and the status line stay in sight.
  TRect limits() override;
};
