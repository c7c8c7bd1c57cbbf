// skingen: makes the product's skin folder. It copies the skin files (XML) from the source tree,
// draws every image they name and the popular sites' icons, checks each skin file against the
// images and against what the controls ask for, and can draw a preview of the whole look.
//
//   skingen <source Skin folder> <output Skin folder> [--preview <file.png>] [--zoom <n>]
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ImageFiles.h"
#include "SkinArt.h"
#include "SkinModel.h"
#include "SkinPreview.h"

namespace fs = std::filesystem;
using namespace skingen;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the controls ask the product skin for: items, part ids and the number of states.
void CheckWhatTheControlsUse(const SkinModel& skin) {
  struct Use {
    const char* item;
    int firstPart, lastPart, states;
  };
  const Use uses[] = {
      {"ScrollBar", 0, 2, 4},          {"ScrollBar", 3, 3, 1},        {"ScrollBar", 4, 9, 4},
      {"ScrollBar", 10, 10, 1},        {"ScrollBar", 11, 13, 4},      {"SizeGrid", 0, 0, 1},
      {"SizeGrid", 1, 1, 2},           {"Panel", 0, 0, 1},            {"Edit", 0, 0, 4},
      {"NavPanel", 0, 0, 1},           {"AddressEdit", 0, 0, 4},      {"btnBrowser_GoBackIcon", 0, 0, 4},
      {"btnBrowser_GoForwardIcon", 0, 0, 4}, {"btnMediaLib_GoHomeIcon", 0, 0, 4},
      {"btnBrowser_RefreshIcon", 0, 0, 4},   {"btnMediaLib_FavIcon", 0, 0, 4},
      {"btnMediaLib_MenuBack", 0, 0, 1},     {"btnMediaLib_MenuItem", 0, 0, 2},
      {"btnMediaLib_MenuIcon", 0, 0, 2},     {"btnMediaLib_MenuCheck", 0, 0, 2},
  };
  for (const Use& use : uses) {
    const SkinItem* item = skin.Item(use.item);
    if (!item) throw std::runtime_error(std::string("the skin has no item ") + use.item);
    for (int id = use.firstPart; id <= use.lastPart; ++id) {
      const SkinPart* part = item->Part(id);
      if (!part) throw std::runtime_error(std::string(use.item) + " has no part " + std::to_string(id));
      if (int(part->states.size()) < use.states)
        throw std::runtime_error(std::string(use.item) + " part " + std::to_string(id) + " needs " +
                                 std::to_string(use.states) + " states");
    }
  }
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: skingen <source Skin folder> <output Skin folder> [--preview <file.png>] [--zoom <n>]\n");
    return 2;
  }
  const fs::path source = argv[1], output = argv[2];
  std::string preview;
  int zoom = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--preview")
      preview = argv[i + 1];
    else if (option == "--zoom")
      zoom = std::max(1, std::atoi(argv[i + 1]));
    else
      throw std::runtime_error("unknown option " + option);
  }

  std::vector<SkinImageFile> images = DrawSkinImages();
  std::map<std::string, const Canvas*> byPath;
  std::map<int, const Canvas*> siteIcons;
  for (const SkinImageFile& f : images) {
    byPath[f.path] = &f.image;
    const std::string prefix = "Common/SiteIcon/Site";
    if (f.path.rfind(prefix, 0) == 0) siteIcons[std::atoi(f.path.c_str() + prefix.size())] = &f.image;
  }

  // Every skin folder of the source (all but Common) holds skin files; read them all first, so
  // nothing is written when one of them is wrong.
  SkinModel skin(byPath);
  std::vector<fs::path> skinFiles;
  for (const auto& entry : fs::recursive_directory_iterator(source))
    if (entry.is_regular_file()) skinFiles.push_back(entry.path());
  std::sort(skinFiles.begin(), skinFiles.end());
  for (const fs::path& file : skinFiles) {
    fs::path relative = fs::relative(file, source);
    if (file.extension() != ".xml") throw std::runtime_error(relative.string() + ": only skin files belong in the source");
    std::string folder = relative.begin()->string();
    skin.Load(ReadText(file), folder, file.stem().string());
  }
  CheckWhatTheControlsUse(skin);

  fs::remove_all(output);
  for (const fs::path& file : skinFiles) {
    fs::path target = output / fs::relative(file, source);
    fs::create_directories(target.parent_path());
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
  }
  for (const SkinImageFile& f : images) {
    std::string path = (output / f.path).string();
    WriteFile(path, f.bmp ? EncodeBmp(f.image) : EncodePng(f.image, true));
  }
  if (!preview.empty()) WriteFile(preview, EncodePng(Zoom(DrawPreview(skin, siteIcons), zoom), false));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skingen: %s\n", e.what());
    return 1;
  }
}
