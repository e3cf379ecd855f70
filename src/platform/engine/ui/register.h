// Registration of the UI's component types by name (templates, scripts).
#pragma once

namespace ui {

// RectTransform, Canvas, CanvasScaler, Image, RawImage, Text, Button,
// AspectRatioFitter, ScrollRect, RectMask, Mask, EventSystem, EventTrigger.
// Idempotent.
void RegisterComponents();

}  // namespace ui
