// The menu widgets: boxes, choice rows, buttons, sliders, text fields and
// control bindings drawn straight from the option records every frame, the
// dimmed background with the build label, the pointer hover, and the key
// handling of the rows that own their keys. Drawing is in the current GL
// matrix, in overlay units (one unit is one text line), with the row's lower
// left corner at the origin; each row stores the pixel rectangle it answers
// to, from its position and the overlay's scale.
#pragma once

#include "menu/option.h"

// Border width and the gap around every box.
constexpr float WIDGET_MARGIN = 0.125f;
// Minimum width of a title box and of a back button.
constexpr float WIDGET_TITLE_WIDTH = 15;
// Full width of a slider, choice, text-field or binding row.
constexpr float WIDGET_ROW_WIDTH = 41.99667f;
// Vertical step between rows.
constexpr float WIDGET_ROW_PITCH = 3 * WIDGET_MARGIN + 1;

// The palette (RGBA).
extern const float widget_label_text[4];
extern const float widget_label_box[4];
extern const float widget_value_text[4];
extern const float widget_value_box[4];
extern const float widget_selected_text[4];
extern const float widget_selected_box[4];
extern const float widget_start_text[4];
extern const float widget_start_box[4];
extern const float widget_start_selected_text[4];
extern const float widget_start_selected_box[4];

// Where a row is drawn: its position in units from the view's top-left
// corner (y negative downwards) and the overlay's pixels per unit (sy < 0).
struct WidgetPlace {
  float x, y;
  float sx, sy;
};

// The labelled box; returns its width W (the text or the minimum).
float widget_draw_box(const char *text, const float text_colour[4], const float box_colour[4],
                      float min_width, float align);
// The rectangle of a row w wide at the place.
void widget_set_rect(int rect[4], const WidgetPlace *place, float w);
// 1 when the pointer lies strictly inside the rectangle.
int widget_rect_contains(const int rect[4], int x, int y);
// A rectangle no pointer lies inside (slots not drawn this frame).
void widget_clear_rect(int rect[4]);

// A screen's title box.
void widget_draw_title(const char *title);
// A button of the given width; green marks the "Start" kind.
void widget_draw_button(MenuButton *button, int selected, const WidgetPlace *place, float w,
                        int green);
// A choice row: label box and the current choice's value box.
void widget_draw_choice(ChoiceOption *choice, int selected, const WidgetPlace *place, float w,
                        float label_fraction);
void widget_draw_slider(SliderOption *slider, int selected, const WidgetPlace *place, float w,
                        float align, float label_fraction);
void widget_draw_text_field(TextOption *field, int selected, const WidgetPlace *place, float w,
                            float align, float label_fraction);
void widget_draw_caret(const TextOption *field, float r, float g, float b, int cursor);
void widget_draw_binding(ControlBinding *binding, int selected, const WidgetPlace *place,
                         float w, float align, float label_fraction);
// The text a binding row shows as its value.
const char *widget_binding_text(const ControlBinding *binding, char *out, int size);

// The keys of the rows that own them; 1 when the record changed. px, py:
// the pointer in window pixels.
int widget_slider_key(SliderOption *slider, int key, int px, int py);
int widget_text_field_key(TextOption *field, int key);
// Next on Enter, keypad Enter, space, right or a click inside the row;
// previous on left; both wrap.
int widget_choice_key(ChoiceOption *choice, int key, int px, int py);

// Dims the whole view and draws the build label.
void menu_draw_background(void);
