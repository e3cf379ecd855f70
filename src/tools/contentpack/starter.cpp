/*
 * Writes a small playable game as a source folder for the packer. The text files are literals held
 * here, while the logo picture and the click sound are computed. NewGame refuses a folder in use,
 * then sends each piece through Write, which makes the parent folders and reports a failure as
 * PackError. The pieces refer to each other by name (script to template, template to sprite,
 * bundle to file path), so a rename in one literal has to be carried into the others and into the
 * paths in NewGame.
 */
#include "tools/contentpack/starter.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/engine/texture.h"
#include "tools/contentpack/contentpack.h"

namespace fs = std::filesystem;

namespace contentpack {

namespace {

// Every field the package info takes; empty ones count as absent.
constexpr std::string_view kPackageJson = R"({
  "Version": "1.0.0.1",
  "SvnNo": "1",
  "Branch": "main",
  "Platform": "linux",
  "Server": "127.0.0.1",
  "CrashReportAppID": "",
  "ObbName": ""
}
)";

// The entry points have to be Lua globals, since the host looks them up by name after the file has
// run. The module game.title is the file NewGame writes as lua/game/title.lua, so the two names go
// together. Start, frame and end are passed on to Title's Show, Update and Hide.
constexpr std::string_view kMainLua = R"lua(-- The game's entry module. The host runs require('Main'), reads the globals
-- below once, right after this file has run, and calls them. GlobalInit and
-- GlobalUpdate are required, the others optional (docs/getting-started.md).
local Title = require("game.title")

-- Once, at every start of the scripts (a restart after an error included).
function GlobalInit()
  Title.Show()
end

-- Every frame; dt is the frame time in seconds.
function GlobalUpdate(dt)
  Title.Update(dt)
end

-- Before the scripts go: a restart, or the end of the run.
function GlobalDestroy()
  Title.Hide()
end

-- A packet from a game server: opcode, sequence number, channel, the frame's
-- bytes (a native pointer), the header size (8) and the frame's length.
function GlobalNetMessage(opcode, seqNo, channel, bytes, headSize, len)
end

-- A message from the platform layer, a JSON text: true takes it; false
-- leaves it, and those after it, queued for the next frame.
function GlobalReceivePlatformMsg(msgJson)
  print("platform message: " .. msgJson)
  return true
end

-- The text of a language key (RRText components ask for theirs).
function GlobalGetLanString(key)
  return key
end

-- The application gained (true) or lost (false) the focus.
function GlobalOnApplicationFocus(focus)
end

-- The application was paused (true) or resumed (false).
function GlobalOnApplicationPause(pause)
end

-- A GM command: "gm CMD" on gamehost's stdin.
function GlobalGMCommand(cmd)
  print("gm: " .. cmd)
end

-- The first uncaught error since the scripts started (from is 1,
-- Core.LuaState.ErrorFrom.Host, for every error the host reports). Without
-- this function the host shows the fatal-error page by itself; its button
-- starts the scripts again.
function LuaErrorCatch(from)
  GameMain.LuaState:ShowFatalErrorPage()
  return true
end
)lua";

// The lua delimiter is needed: the format string holds a closing bracket followed by a quote,
// which would end a plain raw string. The names heading, list, start and status must match the
// Variables in kTitleJson, because Named builds its table from them and a missing one is nil. With
// kItemsJson the first list line reads 1. Sword (12 gold). Update adds to M.time, which Show sets
// to 0, so Show has to run first; Hide tests M.screen and may run twice.
constexpr std::string_view kTitleLua = R"lua(-- The title screen: an instance of the template ui/Title, with the list read
-- from raw/data/items.json, the logo picture and a sound.
local M = {}

-- The named nodes of a template instance (the Variables of its RRPrefab).
local function Named(obj)
  local nodes, vars = {}, obj:GetComponent(Core.RRPrefab).Variables
  for i = 0, vars.Count - 1 do
    local v = vars:Get(i)
    nodes[v.Name] = v.Node
  end
  return nodes
end

local function SetText(node, text)
  node:GetComponent(Engine.Text).Text = text
end

function M.Show()
  local res = GameMain.ResManager
  -- The root scene node holds the layer the fatal-error page is shown in.
  GameMain.RootSceneNode = res:CreateFromPrefab("ui/Root")
  M.screen = res:CreateFromPrefab("ui/Title")
  M.nodes = Named(M.screen)

  local data = json.decode(res:LoadTextFlatten("data/items.json"))
  local lines = {}
  for i, item in ipairs(data.items) do
    lines[i] = string.format("%d. %s (%d gold)", i, item.name, item.cost)
  end
  SetText(M.nodes.heading, data.title)
  SetText(M.nodes.list, table.concat(lines, "\n"))

  M.sound = M.screen:AddComponent(Core.AudioControl)
  M.sound:ResourceAsyncPlay("audio/Click", 1, false, false, 1)
  M.nodes.start:GetComponent(Engine.Button).OnClick:AddListener(function()
    M.sound:ResourceAsyncPlay("audio/Click", 1, false, false, 1)
    SetText(M.nodes.status, "Started!")
  end)
  M.time = 0
  print(string.format("title screen up: %s, %d items", data.title, #data.items))
end

function M.Update(dt)
  M.time = M.time + dt
end

function M.Hide()
  if M.screen then M.screen:Destroy() end
  M.screen, M.nodes, M.sound = nil, nil, nil
end

return M
)lua";

constexpr std::string_view kItemsJson = R"({
  "title": "My Game",
  "items": [
    {"name": "Sword", "cost": 12},
    {"name": "Shield", "cost": 9},
    {"name": "Potion", "cost": 3}
  ]
}
)";

// M.Show makes this the root scene node before it creates the title. The $node value names the
// empty child at the end, so the two have to be renamed together.
constexpr std::string_view kRootJson = R"({"objects": [
  {"type": "template", "name": "ui/Root", "root": {
    "name": "Root",
    "components": [
      {"type": "RRPrefab", "fields": {"Variables": [{"Name": "mFatalErrorNode", "Node": {"$node": "FatalErrorLayer"}}]}}
    ],
    "children": [{"name": "FatalErrorLayer"}]
  }}
]}
)";

// A hand-written template: a canvas with a heading, the logo, the list, a
// button and a status line. Every node a script needs is a named variable.
constexpr std::string_view kTitleJson = R"({"objects": [
  {"type": "template", "name": "ui/Title", "root": {
    "name": "Title",
    "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "Canvas", "fields": {"sortingOrder": 0}},
      {"type": "CanvasScaler", "fields": {"uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1280, 720]}},
      {"type": "Image", "fields": {"color": [0.12, 0.14, 0.2, 1], "raycastTarget": false}},
      {"type": "RRPrefab", "fields": {"Variables": [
        {"Name": "heading", "Node": {"$node": "Heading"}},
        {"Name": "list", "Node": {"$node": "List"}},
        {"Name": "start", "Node": {"$node": "Start"}},
        {"Name": "status", "Node": {"$node": "Status"}}
      ]}}
    ],
    "children": [
      {"name": "Heading", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                            "anchoredPosition": [0, -40], "sizeDelta": [0, 60]}},
        {"type": "Text", "fields": {"text": "Title", "fontSize": 48, "fontStyle": "Bold", "alignment": "MiddleCenter",
                                   "color": [1, 1, 1, 1], "raycastTarget": false}}
      ]},
      {"name": "Logo", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                            "anchoredPosition": [-200, 40], "sizeDelta": [160, 160]}},
        {"type": "Image", "fields": {"sprite": {"$asset": "art/Logo:logo"}, "preserveAspect": true,
                                    "raycastTarget": false}}
      ]},
      {"name": "List", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "pivot": [0, 0.5],
                                            "anchoredPosition": [-60, 40], "sizeDelta": [360, 160]}},
        {"type": "Text", "fields": {"text": "", "fontSize": 26, "alignment": "UpperLeft", "color": [0.85, 0.88, 0.95, 1],
                                   "raycastTarget": false}}
      ]},
      {"name": "Start", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0],
                                            "anchoredPosition": [0, 120], "sizeDelta": [240, 70]}},
        {"type": "Image", "fields": {"color": [0.2, 0.6, 0.35, 1]}},
        {"type": "Button"}
      ], "children": [
        {"name": "Caption", "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "anchoredPosition": [0, 0],
                                              "sizeDelta": [0, 0]}},
          {"type": "Text", "fields": {"text": "Start", "fontSize": 30, "alignment": "MiddleCenter",
                                     "color": [1, 1, 1, 1], "raycastTarget": false}}
        ]}
      ]},
      {"name": "Status", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0],
                                            "anchoredPosition": [0, 50], "sizeDelta": [0, 40]}},
        {"type": "Text", "fields": {"text": "Press Start", "fontSize": 22, "alignment": "MiddleCenter",
                                   "color": [0.7, 0.74, 0.82, 1], "raycastTarget": false}}
      ]}
    ]
  }}
]}
)";

// The atlas name and the sprite name together form the reference art/Logo:logo in kTitleJson. The
// file value is a path below the game folder, the one NewGame gives to the output of LogoPng.
constexpr std::string_view kLogoJson = R"({"objects": [
  {"type": "atlas", "name": "art/Logo", "file": "img/logo.png", "sprites": [{"name": "logo"}]}
]}
)";

// M.Show plays this by its name, once on opening and again at each press of the start button.
constexpr std::string_view kClickJson = R"({"objects": [
  {"type": "audio", "name": "audio/Click", "file": "sounds/click.wav"}
]}
)";

// Shown by the host when the scripts cannot run; its button restarts them.
constexpr std::string_view kFatalErrorPageJson = R"({"objects": [
  {"type": "template", "name": "FatalErrorPage", "root": {
    "name": "FatalErrorPage",
    "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "Canvas", "fields": {"sortingOrder": 1000}},
      {"type": "Image", "fields": {"color": [0, 0, 0, 0.8]}},
      {"type": "RRPrefab", "fields": {"Variables": [{"Name": "mButton", "Node": {"$node": "Button"}}]}}
    ],
    "children": [
      {"name": "Message", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "anchoredPosition": [0, 60],
                                            "sizeDelta": [0, 60]}},
        {"type": "Text", "fields": {"text": "The game has stopped", "fontSize": 32, "alignment": "MiddleCenter",
                                   "color": [1, 1, 1, 1], "raycastTarget": false}}
      ]},
      {"name": "Button", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                            "anchoredPosition": [0, -40], "sizeDelta": [220, 70]}},
        {"type": "Image", "fields": {"color": [0.2, 0.6, 0.35, 1]}},
        {"type": "Button"}
      ], "children": [
        {"name": "Caption", "components": [
          {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "anchoredPosition": [0, 0],
                                              "sizeDelta": [0, 0]}},
          {"type": "Text", "fields": {"text": "Restart", "fontSize": 28, "alignment": "MiddleCenter",
                                     "color": [1, 1, 1, 1], "raycastTarget": false}}
        ]}
      ]}
    ]
  }}
]}
)";

// The commands are run inside the new folder, hence the dot as source, and put the package outside
// it. The file list repeats what NewGame writes and has to be kept in step by hand.
constexpr std::string_view kReadme = R"(# A starter game

    contentpack . ../mygame.pkg                        # pack it (checks every file)
    gamehost --content ../mygame.pkg --data /tmp/mygame --window
    gamehost --content . --dev --data /tmp/mygame      # or pack and run in one go

- `package.json`: the package info (version and build values).
- `lua/Main.lua`: the entry module with every entry point the host calls.
- `lua/game/title.lua`: the title screen.
- `bundles/`: one bundle per file: the templates `ui/Root` and `ui/Title`,
  the picture `art/Logo`, the sound `audio/Click`, the fatal-error page.
- `raw/`: plain files: `data/items.json` (the list), `filter.txt` (the word
  filter's list).
- `img/`, `sounds/`: the files the bundles are made from.

See docs/getting-started.md of the core for every part of it.
)";

// A round badge, light in the middle: the picture of the atlas art/Logo.
std::vector<uint8_t> LogoPng() {
  constexpr int kSide = 128;
  std::vector<uint8_t> rgba(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // The half measures from pixel centres, which makes the badge symmetric: x = 0 gives -0.496
      // and x = 127 gives +0.496. The order of the rows, top or bottom first, therefore makes no
      // difference to the picture.
      const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy) * 2;
      uint8_t* p = &rgba[(y * kSide + x) * 4];
      // With r doubled above, the circle's rim is at r = 1 and the corners at about 1.4. Light
      // falls from 1 in the middle to 0.4 at the rim, where the casts cut the colour to 96, 76,
      // 25. It stays above 0 even in the corners, so clamp matters only if the factors are
      // altered.
      const float light = 1 - 0.6f * r;
      p[0] = static_cast<uint8_t>(255 * std::clamp(0.95f * light, 0.f, 1.f));
      p[1] = static_cast<uint8_t>(255 * std::clamp(0.75f * light, 0.f, 1.f));
      p[2] = static_cast<uint8_t>(255 * std::clamp(0.25f * light, 0.f, 1.f));
      p[3] = r <= 1 ? 255 : 0;
    }
  auto t = engine::Texture2D::Create(kSide, kSide);
  t->SetPixels(kSide, kSide, std::move(rgba));
  return t->EncodeToPNG();
}

// A short click: 0.15 s of a decaying 880 Hz tone, 44.1 kHz mono 16-bit WAV.
std::vector<uint8_t> ClickWav() {
  // Multiplying before dividing keeps the integer arithmetic exact: 44100 * 15 / 100 = 6615
  // frames, while 15 / 100 on its own would be 0.
  constexpr uint32_t kRate = 44100, kFrames = kRate * 15 / 100;
  std::vector<uint8_t> out;
  out.reserve(44 + kFrames * 2);
  // WAV numbers are little-endian; the shifts put the low byte first on any machine, so 44100
  // (0xAC44) becomes 44 AC 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Chunk names take exactly four characters, which is why the format chunk's name ends in a
  // space.
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  // Counts what follows this field: 36 more header bytes and 13230 of samples make 13266, the
  // file's length less 8.
  u32(36 + kFrames * 2);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  // Bytes per second, then bytes per frame and bits per sample: a change of channels or sample
  // width touches all three.
  u32(kRate * 2);
  u16(2);
  u16(16);
  tag("data");
  u32(kFrames * 2);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The decay takes the tone to about 1 percent of its level at 0.15 s, so it ends near silence,
    // and the peak of 12000 stays inside the signed 16-bit range. The step through int16_t is
    // needed: converting a negative double straight to an unsigned type is undefined, whereas
    // int16_t to uint16_t wraps, -1 becoming 65535.
    u16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::exp(-t * 30) * std::sin(2 * M_PI * 880 * t))));
  }
  return out;
}

void Write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its failed state and write then does nothing, so this one
  // test covers both.
  if (!out) throw PackError("cannot write " + p.string());
}

// Views the vector's bytes as characters without copying them, so pictures and sounds share the
// folder creation and error check above.
void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
  Write(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void NewGame(const std::string& dirArg) {
  const fs::path dir(dirArg);
  std::error_code ec;
  // A missing path or an empty folder passes; a plain file, or a folder with even one hidden
  // entry, is refused, so that existing work is not overwritten. is_empty answers false on an
  // error, which means a folder that cannot be read is refused too.
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
    throw PackError(dirArg + " already holds something: a new game goes into a new or empty folder");
  // The first Write also creates the game folder when it is missing. If a later one throws, the
  // files already written stay, and the same folder is refused until it is emptied.
  Write(dir / "package.json", kPackageJson);
  Write(dir / "README.md", kReadme);
  Write(dir / "lua/Main.lua", kMainLua);
  Write(dir / "lua/game/title.lua", kTitleLua);
  Write(dir / "raw/data/items.json", kItemsJson);
  Write(dir / "raw/filter.txt", std::string_view("badword\n"));
  Write(dir / "bundles/ui/Root.json", kRootJson);
  Write(dir / "bundles/ui/Title.json", kTitleJson);
  Write(dir / "bundles/art/Logo.json", kLogoJson);
  Write(dir / "bundles/audio/Click.json", kClickJson);
  Write(dir / "bundles/FatalErrorPage.prefab.json", kFatalErrorPageJson);
  Write(dir / "img/logo.png", LogoPng());
  Write(dir / "sounds/click.wav", ClickWav());
}

}  // namespace contentpack
