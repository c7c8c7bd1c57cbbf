// The skin generator's reading of the product's skin files: the subset of the skin file
// grammar those files use (items, parts, image states with margins, transparency, colours),
// read the way the engine reads it, and checked against the images drawn for them. Anything
// the product's files must not contain (a placement on a part, a state without its own margins
// where the others have them, an image rectangle outside its image, a per-pixel-alpha image
// without TransparentMode="Alpha" ...) is an error, so a bad skin file fails the build.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SkinCanvas.h"

namespace skingen {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  std::string text;  // the element's own character data
  const std::string* Attribute(const std::string& attribute) const;  // case-insensitive
};

// Parses a small XML document (declaration, comments, elements, attributes, text and the five
// predefined entities); throws std::runtime_error on malformed input.
XmlElement ParseXml(const std::string& text);

struct SkinMargins {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct SkinState {
  int left = 0, top = 0, right = 0, bottom = 0;
  SkinMargins margins;  // source margins; the destination margins are the same (one element)
  bool hasMargins = false;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct SkinPart {
  int id = 0;
  std::string name;
  int transparentMode = 0;  // 0 opaque, 1 colour key, 2 per-pixel alpha
  uint32_t keyColour = 0xFF00FF;  // RGB
  int fillMode = 0;
  std::string image;  // path of the image below the folder "Skin", "/" separated
  std::vector<SkinState> states;
};

struct SkinItem {
  std::string name;
  std::vector<SkinPart> parts;
  const SkinPart* Part(int id) const;
};

class SkinModel {
 public:
  // images: the drawn images by their path below the folder "Skin".
  explicit SkinModel(const std::map<std::string, const Canvas*>& images) : images_(images) {}

  // Reads one skin file of the skin folder skinFolder ("ENG"); fileName is the file's name
  // without folder, the default name of its items.
  void Load(const std::string& xml, const std::string& skinFolder, const std::string& fileName);

  const SkinItem* Item(const std::string& name) const;
  const Canvas& Image(const SkinPart& part) const { return *images_.at(part.image); }
  size_t Count() const { return items_.size(); }

 private:
  std::map<std::string, const Canvas*> images_;
  std::map<std::string, SkinItem> items_;  // by lower-case name
};

}  // namespace skingen
