/*
 * Turns skin XML into items, parts and states, and throws std::runtime_error naming the place at
 * the first thing it does not accept. XmlReader builds the whole element tree by recursive
 * descent; Load then walks it in two passes, the first filling in defaults from the preceding part
 * or state, the second comparing rectangles, margins and transparency with the drawn pixels. An
 * item enters the map after both passes, so a failure leaves the items stored before it in place.
 * Successive Load calls share that map, so item names must differ across files, and the canvases,
 * held by bare pointer, must outlive the model.
 */
#include "SkinModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <stdexcept>

namespace skingen {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
// The keys of items_ and the comparisons in Same both depend on this folding.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// A cursor over the text: a reading method expects pos_ at the start of its construct and leaves
// it just behind. pos_ stays at or below the size of the text, which Peek relies on because
// compare throws std::out_of_range beyond it. The text is held by reference and must outlive the
// reader.
class XmlReader {
 public:
  explicit XmlReader(const std::string& text) : s_(text) {}

  XmlElement Document() {
    // A DOCTYPE is not skipped here: it reaches Element, where Name fails on the '!'.
    SkipMisc();
    if (!Peek("<")) Fail("XML", "no document element");
    XmlElement root = Element();
    SkipMisc();
    if (pos_ != s_.size()) Fail("XML", "content after the document element");
    return root;
  }

 private:
  bool Peek(const char* t) const { return s_.compare(pos_, std::char_traits<char>::length(t), t) == 0; }
  void Expect(const char* t) {
    if (!Peek(t)) Fail("XML", std::string("expected '") + t + "' at offset " + std::to_string(pos_));
    pos_ += std::char_traits<char>::length(t);
  }
  void SkipTo(const char* end) {
    size_t at = s_.find(end, pos_);
    if (at == std::string::npos) Fail("XML", std::string("missing '") + end + "'");
    pos_ = at + std::char_traits<char>::length(end);
  }
  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Blanks, the declaration and comments between markup.
  void SkipMisc() {
    for (;;) {
      SkipBlanks();
      if (Peek("<?"))
        SkipTo("?>");
      else if (Peek("<!--"))
        SkipTo("-->");
      else
        return;
    }
  }
  std::string Name() {
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '-' || s_[pos_] == '.' || s_[pos_] == ':'))
      ++pos_;
    if (start == pos_) Fail("XML", "expected a name at offset " + std::to_string(pos_));
    return s_.substr(start, pos_ - start);
  }
  static std::string Unescape(const std::string& raw) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // Decodes in a single pass, so a decoded '&' is not looked at again: "&amp;lt;" becomes "&lt;"
    // and not "<". A numeric reference such as "&#65;" matches no entry and ends in the error for
    // a bare '&'.
    std::string out;
    for (size_t i = 0; i < raw.size();) {
      bool done = false;
      for (auto [name, c] : entities)
        if (raw.compare(i, std::char_traits<char>::length(name), name) == 0) {
          out += c;
          i += std::char_traits<char>::length(name);
          done = true;
          break;
        }
      if (done) continue;
      if (raw[i] == '&') Fail("XML", "unsupported entity in '" + raw + "'");
      out += raw[i++];
    }
    return out;
  }
  // Reads one element from its '<' to the end of its end tag, calling itself for children, so the
  // nesting depth of the file is the recursion depth. An element closed with "/>" returns early
  // with no children and no text.
  XmlElement Element() {
    XmlElement e;
    Expect("<");
    e.name = Name();
    for (;;) {
      SkipBlanks();
      if (Peek("/>")) {
        pos_ += 2;
        return e;
      }
      if (Peek(">")) {
        ++pos_;
        break;
      }
      std::string attribute = Name();
      SkipBlanks();
      Expect("=");
      SkipBlanks();
      char quote = pos_ < s_.size() ? s_[pos_] : 0;
      if (quote != '"' && quote != '\'') Fail("XML", "attribute " + attribute + " without quotes");
      size_t end = s_.find(quote, ++pos_);
      if (end == std::string::npos) Fail("XML", "unterminated attribute " + attribute);
      // A repeated attribute is kept as a second entry, and XmlElement::Attribute then finds the
      // first one.
      e.attributes.emplace_back(attribute, Unescape(s_.substr(pos_, end - pos_)));
      pos_ = end + 1;
    }
    for (;;) {
      if (pos_ >= s_.size()) Fail("XML", "element " + e.name + " not closed");
      if (Peek("<!--")) {
        SkipTo("-->");
      } else if (Peek("</")) {
        pos_ += 2;
        // Tags are matched case-sensitively here, although Load compares element names without
        // regard to case: "<item></Item>" fails, "<item></item>" passes.
        if (Name() != e.name) Fail("XML", "end tag does not match " + e.name);
        SkipBlanks();
        Expect(">");
        return e;
      } else if (Peek("<")) {
        e.children.push_back(Element());
      } else {
        // Takes the run up to the next markup, blanks included. Runs on both sides of a child or a
        // comment are joined into one text.
        size_t end = s_.find('<', pos_);
        if (end == std::string::npos) end = s_.size();
        e.text += Unescape(s_.substr(pos_, end - pos_));
        pos_ = end;
      }
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// An integer as the skin files write it: decimal, or hexadecimal after "$" or "0x".
int Integer(const std::string& text, const std::string& where) {
  // The sign comes off before the prefix is looked for, so "-$10" gives -16. Blanks are not
  // trimmed and count as bad digits.
  std::string t = text;
  int base = 10;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  // Catches an empty text, a lone sign and a lone "$". The limit of ten digits keeps v well inside
  // long long, as ten hexadecimal digits reach 0xFFFFFFFFFF at most.
  if (t.empty() || t.size() > 10) Fail(where, "'" + text + "' is not an integer");
  long long v = 0;
  for (char c : t) {
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                    ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                    : -1;
    if (digit < 0 || digit >= base) Fail(where, "'" + text + "' is not an integer");
    v = v * base + digit;
  }
  return int(negative ? -v : v);
}

// A colour as 0x00BBGGRR, the way the skin files write it (identifier or integer).
uint32_t ColourValue(const std::string& text, const std::string& where) {
  static const std::pair<const char*, uint32_t> names[] = {
      {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},   {"clOlive", 0x008080},
      {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},    {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clWhite", 0xFFFFFF}};
  // Names are tried before numbers, without regard to case: "clred" and "$0000FF" both give
  // 0x0000FF, which is red in this byte order.
  for (auto [name, value] : names)
    if (Same(text, name)) return value;
  int v = Integer(text, where);
  if (v < 0 || v > 0xFFFFFF) Fail(where, "colour '" + text + "' is not a plain RGB colour");
  return uint32_t(v);
}

// Swaps the outer bytes and keeps the middle one: 0x123456 becomes 0x563412. Canvas pixels are
// compared as RGB, so a key colour has to pass through here first.
uint32_t BgrToRgb(uint32_t bgr) { return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF); }

void OnlyAttributes(const XmlElement& e, std::initializer_list<const char*> allowed, const std::string& where) {
  // Rejects unknown attributes but does not demand the allowed ones; absent values are dealt with
  // where they are read.
  for (const auto& [name, value] : e.attributes) {
    bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return Same(name, a); });
    if (!ok) Fail(where, "attribute " + name + " is not one this skin uses on " + e.name);
  }
}

int IntegerAttribute(const XmlElement& e, const char* name, int fallback, const std::string& where) {
  const std::string* v = e.Attribute(name);
  // An attribute that is present but empty counts as absent, so Width="" takes the fallback
  // instead of failing as a bad integer.
  return v && !v->empty() ? Integer(*v, where + " " + name) : fallback;
}

// Joins an image name to the skin folder the way the reader does for names without a folder or
// beginning with "."; names with any other folder part would depend on the current directory.
std::string ImagePath(const std::string& name, const std::string& skinFolder, const std::string& where) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (n.find('/') != std::string::npos && n[0] != '.')
    Fail(where, "image " + name + " has a folder that is not relative to the skin folder");
  // The skin folder is the first entry, so ".." can step out of it once. With "ENG", "a.png" gives
  // "ENG/a.png" and "..\Common\a.png" gives "Common/a.png", while "../../a.png" finds the list
  // empty at its second ".." and fails.
  std::vector<std::string> parts = {skinFolder};
  size_t start = 0;
  for (;;) {
    size_t slash = n.find('/', start);
    std::string piece = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece == "..") {
      if (parts.empty()) Fail(where, "image " + name + " lies outside the folder Skin");
      parts.pop_back();
    } else if (piece != "." && !piece.empty()) {
      parts.push_back(piece);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string path;
  for (const std::string& p : parts) path += (path.empty() ? "" : "/") + p;
  return path;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // Only s is lower-cased, so tail has to be given in lower case.
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

}  // namespace

const std::string* XmlElement::Attribute(const std::string& attribute) const {
  for (const auto& [name, value] : attributes)
    if (Same(name, attribute)) return &value;
  return nullptr;
}

XmlElement ParseXml(const std::string& text) { return XmlReader(text).Document(); }

const SkinPart* SkinItem::Part(int id) const {
  for (const SkinPart& p : parts)
    if (p.id == id) return &p;
  return nullptr;
}

const SkinItem* SkinModel::Item(const std::string& name) const {
  auto it = items_.find(Lower(name));
  return it == items_.end() ? nullptr : &it->second;
}

void SkinModel::Load(const std::string& xml, const std::string& skinFolder, const std::string& fileName) {
  XmlElement root = ParseXml(xml);
  for (const XmlElement& itemElement : root.children) {
    if (!Same(itemElement.name, "Item")) Fail(fileName, "unexpected element " + itemElement.name);
    OnlyAttributes(itemElement, {"name"}, fileName);
    SkinItem item;
    const std::string* name = itemElement.Attribute("name");
    // Nameless items take the file's name, so a second nameless item in the same file fails as
    // defined twice.
    item.name = name && !name->empty() ? *name : fileName;
    const std::string where = fileName + " item " + item.name;
    if (items_.count(Lower(item.name))) Fail(where, "defined twice");

    std::string itemImage;
    int runningId = 0;
    std::set<int> ids;
    for (const XmlElement& child : itemElement.children) {
      if (Same(child.name, "Graphic")) {
        OnlyAttributes(child, {"Name"}, where);
        // Serves the parts that follow and name no image of their own. A part copies it when its
        // own element has been read, so a Graphic placed after that part does not reach it.
        itemImage = ImagePath(*child.Attribute("Name"), skinFolder, where);
        continue;
      }
      if (!Same(child.name, "Part")) Fail(where, "unexpected element " + child.name);
      // Placement attributes would move and size the control the part is applied to.
      OnlyAttributes(child, {"id", "Name", "TransparentMode", "TransparentColor", "FillMode"}, where);
      SkinPart part;
      // Without an id a part gets the previous id plus one: parts with no id, id 5 and no id
      // become 0, 5 and 6.
      part.id = IntegerAttribute(child, "id", runningId, where);
      runningId = part.id + 1;
      const std::string partWhere = where + " part " + std::to_string(part.id);
      if (!ids.insert(part.id).second) Fail(partWhere, "id used twice");
      if (const std::string* n = child.Attribute("Name")) part.name = *n;
      // A key colour alone switches the key on. TransparentMode is read afterwards and has the
      // last word, so the order of these two blocks matters.
      if (const std::string* key = child.Attribute("TransparentColor")) {
        part.keyColour = BgrToRgb(ColourValue(*key, partWhere));
        part.transparentMode = 1;
      }
      if (const std::string* mode = child.Attribute("TransparentMode"))
        part.transparentMode = Same(*mode, "Mask") ? 1 : Same(*mode, "Alpha") ? 2 : 0;
      if (const std::string* fill = child.Attribute("FillMode"))
        part.fillMode = Same(*fill, "none") ? 1 : Same(*fill, "stretch") ? 2 : Same(*fill, "center") ? 3 : 0;

      // Points into part.states, which may move its elements when it grows. It is therefore set
      // again after each push_back, and the old state is copied before the next one.
      const SkinState* previous = nullptr;
      for (const XmlElement& stateElement : child.children) {
        if (Same(stateElement.name, "Graphic")) {
          OnlyAttributes(stateElement, {"Name"}, partWhere);
          part.image = ImagePath(*stateElement.Attribute("Name"), skinFolder, partWhere);
          continue;
        }
        if (!Same(stateElement.name, "State")) Fail(partWhere, "unexpected element " + stateElement.name);
        const std::string stateWhere = partWhere + " state " + std::to_string(part.states.size());
        OnlyAttributes(stateElement, {"Left", "Top", "Right", "Bottom", "Width", "Height"}, stateWhere);
        // A state starts from the previous one's rectangle; Left and Top follow its Right and
        // Bottom, Right and Bottom default to Left and Top plus Width and Height.
        SkinState state;
        if (previous) state = *previous;
        // The copy brings the previous margins along; clearing the flag lets the later check
        // notice a state that has no Margins element itself.
        state.hasMargins = false;
        // Left and Top both advance, so a horizontal strip has to repeat Top. After a state
        // 0,0,20,20, one with Top="0" Width="20" Height="20" becomes 20,0,40,20; without Top it
        // would start at 20,20.
        state.left = IntegerAttribute(stateElement, "Left", previous ? previous->right : 0, stateWhere);
        state.top = IntegerAttribute(stateElement, "Top", previous ? previous->bottom : 0, stateWhere);
        state.right = IntegerAttribute(stateElement, "Right", 0, stateWhere);
        // Zero stands for not given, so an explicit Right="0" also falls back to Left plus Width.
        if (state.right == 0) state.right = state.left + IntegerAttribute(stateElement, "Width", 0, stateWhere);
        state.bottom = IntegerAttribute(stateElement, "Bottom", 0, stateWhere);
        if (state.bottom == 0) state.bottom = state.top + IntegerAttribute(stateElement, "Height", 0, stateWhere);
        int margins = 0;
        for (const XmlElement& s : stateElement.children) {
          if (Same(s.name, "Margins")) {
            if (++margins > 1) Fail(stateWhere, "one Margins element (source and destination alike) is enough");
            OnlyAttributes(s, {"Left", "Top", "Right", "Bottom"}, stateWhere);
            state.margins = {IntegerAttribute(s, "Left", 0, stateWhere), IntegerAttribute(s, "Top", 0, stateWhere),
                             IntegerAttribute(s, "Right", 0, stateWhere),
                             IntegerAttribute(s, "Bottom", 0, stateWhere)};
            state.hasMargins = true;
          } else if (Same(s.name, "Color")) {
            ColourValue(s.text, stateWhere);  // a text the engine cannot read fails the whole file
          } else {
            Fail(stateWhere, "unexpected element " + s.name);
          }
        }
        part.states.push_back(state);
        previous = &part.states.back();
      }
      if (part.image.empty()) part.image = itemImage;
      if (part.image.empty()) Fail(partWhere, "no image");
      if (part.states.empty()) Fail(partWhere, "no states");
      item.parts.push_back(part);
    }
    if (item.parts.empty()) Fail(where, "no parts");

    // The images the states name, as the controls will draw them.
    for (SkinPart& part : item.parts) {
      const std::string partWhere = where + " part " + std::to_string(part.id);
      // The path is looked up exactly, letter case included. This check is also what lets Image
      // use at() on a loaded part without throwing.
      auto image = images_.find(part.image);
      if (image == images_.end()) Fail(partWhere, "image " + part.image + " is not one the generator draws");
      const Canvas& c = *image->second;
      // The file extension, and not the pixels, decides whether an image counts as having alpha;
      // the two checks below tie ".png" and mode 2 together in both directions.
      bool png = EndsWith(part.image, ".png");
      if (png && part.transparentMode != 2)
        Fail(partWhere, "a PNG image with alpha needs TransparentMode=\"Alpha\"");
      if (!png && part.transparentMode == 2) Fail(partWhere, "a 24-bit bitmap has no alpha");
      bool anyMargins = false, allMargins = true;
      for (const SkinState& s : part.states) {
        anyMargins |= s.hasMargins;
        allMargins &= s.hasMargins;
      }
      if (anyMargins && !allMargins)
        Fail(partWhere, "some states have Margins and some not: those without would draw with no destination margins");
      for (size_t i = 0; i < part.states.size(); ++i) {
        const SkinState& s = part.states[i];
        const std::string stateWhere = partWhere + " state " + std::to_string(i);
        if (s.Width() <= 0 || s.Height() <= 0) Fail(stateWhere, "empty rectangle");
        // Comes before the pixel loop, which reads the whole rectangle from the image.
        if (s.left < 0 || s.top < 0 || s.right > c.Width() || s.bottom > c.Height())
          Fail(stateWhere, "rectangle outside its image " + part.image);
        // At least one centre pixel must remain: a state 10 wide passes with margins 5 and 4 but
        // fails with 5 and 5.
        if (s.margins.left + s.margins.right >= s.Width() || s.margins.top + s.margins.bottom >= s.Height())
          Fail(stateWhere, "margins leave no centre");
        // Counts the pixels that would show and those in the key colour. A PNG pixel shows when
        // its alpha rounds to at least 1 of 255; a bitmap pixel shows unless the key hides it.
        int visible = 0, keyed = 0;
        for (int y = s.top; y < s.bottom; ++y)
          for (int x = s.left; x < s.right; ++x) {
            Colour p = c.Pixel(x, y);
            uint32_t rgb = uint32_t(std::lround(p.r * 255)) << 16 | uint32_t(std::lround(p.g * 255)) << 8 |
                           uint32_t(std::lround(p.b * 255));
            bool isKey = !png && rgb == part.keyColour;
            keyed += isKey;
            visible += png ? std::lround(p.a * 255) > 0 : !isKey || part.transparentMode != 1;
          }
        if (!visible) Fail(stateWhere, "draws nothing");
        // keyColour has a default even when the file gives none, so a part that forgets its
        // transparency is caught as soon as its image contains that colour.
        if (keyed && part.transparentMode != 1) Fail(stateWhere, "shows key-colour pixels: the part needs the key");
      }
    }
    items_[Lower(item.name)] = item;
  }
}

}  // namespace skingen
