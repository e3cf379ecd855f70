-- Text on screen, in the layout's chat panel: an emoji text, a chat line
-- with its sensitive words masked, and a name field that refuses emoji.
local Layout = require("demo.layout")
local Hud = require("demo.hud")
local M = {}

local C = Engine.Color

local function say(...)
  print("demo: " .. string.format(...))
end

function M.Show()
  local area = Layout.Panel("Chat", "Chat")

  local emojiBox = Layout.Box("EmojiLabel", area, { 0, 1, 1, 1, 14, -50, -14, -10 })
  local label = emojiBox.SceneObject:AddComponent(Core.EmojiText)
  label.FontSize = 22
  label.Alignment = Engine.TextAnchor.MiddleLeft
  label.Text = "Hello \u{1F600} world \u{2764}"
  local quads = label.Mesh.VertexCount // 4
  say("emoji text '%s' shows '%s' in %d quads", label.Text, label.DisplayText, quads)

  local trie = GameMain.Trie
  local line = "you idiot, 坏蛋!"
  local once = trie:Filter(line)
  local twice = trie:Filter(once)
  say("chat line '%s' is shown as '%s', then '%s'", line, once, twice)
  Layout.Label("ChatLine", area, { text = twice, size = 22, box = { 0, 1, 1, 1, 14, -86, -14, -50 } })

  -- The name field: a caption, a background to tap, a label and a placeholder.
  local row = Layout.Box("NameRow", area, { 0, 0, 1, 0, 14, 14, -14, 56 })
  Layout.Label("NameCaption", row, { text = "Name", size = 20, color = Layout.colors.dim,
                                     box = { 0, 0, 0, 1, 0, 0, 70, 0 } })
  local field = Layout.Box("NameField", row, { 0, 0, 1, 1, 76, 0, 0, 0 }, C(0.93, 0.94, 0.96, 1))
  local input = field.SceneObject:AddComponent(Core.InputDelEmoji)
  local text = Layout.Label("NameText", field, { size = 22, color = C(0.1, 0.1, 0.15, 1),
                                                 box = { 0, 0, 1, 1, 10, 0, -10, 0 } })
  local hint = Layout.Label("NameHint", field, { text = "Your name", size = 22, color = C(0.5, 0.5, 0.55, 1),
                                                 style = Engine.FontStyle.Italic, box = { 0, 0, 1, 1, 10, 0, -10, 0 } })
  input.TextComponent = text
  input.Placeholder = hint
  input.CharacterLimit = 12
  input.OnValueChanged:AddListener(function(v)
    say("name field now '%s' (%d patterns)", v, #input.patten)
    Hud.Status(string.format("Your name: %s", v))
  end)
end

return M
