-- Text on screen: an emoji text, a name field that refuses emoji, and a chat
-- line with its sensitive words masked.
local M = {}

local function say(...)
  print("demo: " .. string.format(...))
end

local function rect(name, parent, x, y, w, h)
  local obj = Engine.SceneObject(name)
  local rt = obj:AddComponent(Engine.RectTransform)
  if parent then rt:SetParent(parent, false) end
  rt.AnchorMin = Engine.Vector2(0, 0)
  rt.AnchorMax = Engine.Vector2(0, 0)
  rt.Pivot = Engine.Vector2(0, 0)
  rt.SizeDelta = Engine.Vector2(w, h)
  rt.AnchoredPosition = Engine.Vector2(x, y)
  return obj, rt
end

function M.Show()
  local canvasObj, canvas = rect("TextCanvas", nil, 0, 0, 0, 0)
  canvasObj:AddComponent(Engine.Canvas)

  local emojiObj = rect("EmojiLabel", canvas, 40, 600, 600, 60)
  local label = emojiObj:AddComponent(Core.EmojiText)
  label.FontSize = 28
  label.Text = "Hello \u{1F600} world \u{2764}"
  local quads = label.Mesh.VertexCount // 4
  say("emoji text '%s' shows '%s' in %d quads", label.Text, label.DisplayText, quads)

  -- The name field: a background to tap, a label and a placeholder.
  local fieldObj, field = rect("NameField", canvas, 540, 280, 200, 40)
  fieldObj:AddComponent(Engine.Image)
  local input = fieldObj:AddComponent(Core.InputDelEmoji)
  local textObj = rect("NameText", field, 0, 0, 200, 40)
  local text = textObj:AddComponent(Engine.Text)
  text.RaycastTarget = false
  text.FontSize, text.Color = 24, Engine.Color(0.1, 0.1, 0.15, 1)
  local hintObj = rect("NameHint", field, 0, 0, 200, 40)
  local hint = hintObj:AddComponent(Engine.Text)
  hint.RaycastTarget = false
  hint.Text = "Your name"
  hint.FontSize, hint.Color, hint.FontStyle = 24, Engine.Color(0.5, 0.5, 0.55, 1), Engine.FontStyle.Italic
  input.TextComponent = text
  input.Placeholder = hint
  input.CharacterLimit = 12
  input.OnValueChanged:AddListener(function(v) say("name field now '%s' (%d patterns)", v, #input.patten) end)

  local trie = GameMain.Trie
  local line = "you idiot, 坏蛋!"
  local once = trie:Filter(line)
  say("chat line '%s' is shown as '%s', then '%s'", line, once, trie:Filter(once))
end

return M
