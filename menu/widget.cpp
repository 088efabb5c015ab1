// The menu widgets. Nothing is kept between frames but the hit rectangles
// the rows store in their records.
#include "menu/widget.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/camera.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "gfx/font.h"
#include "menu/menu.h"

const float widget_label_text[4] = {0.9f, 0.9f, 0.9f, 1.0f};
const float widget_label_box[4] = {0, 0, 0, 0.25f};
const float widget_value_text[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float widget_value_box[4] = {0.5f, 0.5f, 0.5f, 0.25f};
const float widget_selected_text[4] = {0, 0, 0, 1.0f};
const float widget_selected_box[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float widget_start_text[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float widget_start_box[4] = {0, 1, 0, 0.3f};
const float widget_start_selected_text[4] = {0.9f, 0.9f, 0.9f, 1.0f};
const float widget_start_selected_box[4] = {0, 1, 0, 0.8f};

static const float slider_fill[4] = {0.9f, 0.9f, 0.9f, 0.8f};
// A selected row has a light box, so its filled part turns black to stand out.
static const float slider_fill_selected[4] = {0, 0, 0, 1};
constexpr float CARET_GREY = 0.5f;
constexpr float M = WIDGET_MARGIN;

static void fill(const float c[4], float x0, float y0, float x1, float y1);
static void frame_fill(const float c[4], float w, float x0 = 0);

// ---------------------------------------------------------------------------
// Boxes and rectangles
// ---------------------------------------------------------------------------

float widget_draw_box(const char *text, const float text_colour[4], const float box_colour[4],
                      float min_width, float align) {
  float tw = text_width(text);
  float w = tw > min_width ? tw : min_width;
  frame_fill(box_colour, w);
  glPushMatrix();
  // The spare width goes to the left of the text in proportion to align: 0 is flush left, 0.5
  // centred, 1 flush right. Text wider than the minimum leaves no spare width.
  glTranslatef((w - tw) * align, 0, 0);
  text_draw(text_colour[0], text_colour[1], text_colour[2], text_colour[3], text);
  glPopMatrix();
  return w;
}

// Gives left, top, right and bottom in window pixels. As sy is negative, the row's upper edge y +
// 1 becomes the smaller pixel number: y = -3 with sy = -20 gives top 40 and bottom 60.
void widget_set_rect(int rect[4], const WidgetPlace *p, float w) {
  rect[0] = (int)(p->x * p->sx);
  rect[1] = (int)((p->y + 1) * p->sy);
  rect[2] = (int)((p->x + w) * p->sx);
  rect[3] = (int)(p->y * p->sy);
}

int widget_rect_contains(const int rect[4], int x, int y) {
  return rect[0] < x && x < rect[2] && rect[1] < y && y < rect[3];
}

// With all four sides equal the strict comparisons of widget_rect_contains can't hold for any
// pointer position.
void widget_clear_rect(int rect[4]) { rect[0] = rect[1] = rect[2] = rect[3] = -1; }

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

void widget_draw_title(const char *title) {
  widget_draw_box(title, widget_label_text, widget_label_box, WIDGET_TITLE_WIDTH, 0);
}

void widget_draw_button(MenuButton *button, int selected, const WidgetPlace *place, float w,
                        int green) {
  // A label longer than the button widens it, and its rectangle with it.
  const char *label = button->label ? button->label : "";
  float tw = text_width(label);
  if (tw > w) w = tw;
  widget_set_rect(button->rect, place, w);
  const float *text = selected ? widget_selected_text : widget_value_text;
  const float *box = selected ? widget_selected_box : widget_value_box;
  if (green) {
    text = selected ? widget_start_selected_text : widget_start_text;
    box = selected ? widget_start_selected_box : widget_start_box;
  }
  widget_draw_box(label, text, box, w, 0);
}

void widget_draw_choice(ChoiceOption *choice, int selected, const WidgetPlace *place, float w,
                        float c) {
  // The rectangle covers the whole row, so a click on the label counts as well as one on the
  // value.
  widget_set_rect(choice->rect, place, w);
  // The label box stops one margin short of the split at c * w and the value box starts one margin
  // after it. Their borders fill those margins and meet exactly at the split.
  widget_draw_box(choice->label, widget_label_text, widget_label_box, c * w - M, 0);
  glPushMatrix();
  glTranslatef(c * w + M, 0, 0);
  widget_draw_box(choice_text(choice), selected ? widget_selected_text : widget_value_text,
                  selected ? widget_selected_box : widget_value_box, (1 - c) * w - M, 0);
  glPopMatrix();
}

void widget_draw_slider(SliderOption *s, int selected, const WidgetPlace *place, float w,
                        float a, float c) {
  char text[64];
  // The number column is sized for the slider's maximum, but at least for 1000.00, so it keeps its
  // width while the value changes and lines up between rows with ordinary ranges.
  snprintf(text, sizeof text, "%.2f", s->max > 1000 ? s->max : 1000.0);
  float vw = text_width(text);
  widget_set_rect(s->rect, place, w);
  float label = c * w;
  // Three margins are taken off: one for the right border of the label box and two for the borders
  // of the number box.
  widget_draw_box(s->label, widget_label_text, widget_label_box, label - vw - 3 * M, a);
  glPushMatrix();
  glTranslatef(label - vw - M, 0, 0);
  snprintf(text, sizeof text, "%.2f", s->value);
  widget_draw_box(text, widget_label_text, widget_label_box, vw, 1);
  glPopMatrix();

  // The track's pixel ends are kept for widget_slider_key, which turns a pointer position into a
  // value. They are valid once the row has been drawn.
  s->track_x0 = (int)((place->x + label + M) * place->sx);
  s->track_x1 = (int)((place->x + w) * place->sx);
  frame_fill(selected ? widget_selected_box : widget_value_box, w - label - M, label + M);
  // An empty range shows an empty track instead of dividing by zero, and a value outside the range
  // is held to the track's ends.
  float f = s->max > s->min ? (float)((s->value - s->min) / (s->max - s->min)) : 0;
  f = !(f > 0) ? 0 : f > 1 ? 1 : f;
  fill(selected ? slider_fill_selected : slider_fill, label + M, 0,
       label + M + (w - label - M) * f, 1);
}

void widget_draw_text_field(TextOption *field, int selected, const WidgetPlace *place,
                            float w, float a, float c) {
  widget_set_rect(field->rect, place, w);
  widget_draw_box(field->label, widget_label_text, widget_label_box, c * w - M, a);
  glPushMatrix();
  glTranslatef(c * w + M, 0, 0);
  frame_fill(selected ? widget_selected_box : widget_value_box, (1 - c) * w - M);
  // The caret goes down before the text, so the character under it stays readable.
  if (selected) widget_draw_caret(field, CARET_GREY, CARET_GREY, CARET_GREY, field->cursor);
  const float *t = selected ? widget_selected_text : widget_value_text;
  text_draw(t[0], t[1], t[2], t[3], field->buffer);
  glPopMatrix();
}

void widget_draw_caret(const TextOption *field, float r, float g, float b, int cursor) {
  int length = (int)strlen(field->buffer);
  // A cursor outside the text draws no caret.
  if (cursor < 0 || cursor > length) return;
  char before[256];
  // Only the first 255 characters before the cursor are measured, which keeps the copy inside the
  // buffer.
  int n = cursor < (int)sizeof before - 1 ? cursor : (int)sizeof before - 1;
  memcpy(before, field->buffer, n);
  before[n] = 0;
  // The caret is as wide as the character it covers; at the end of the text it takes the width of
  // a space.
  char under[2] = {cursor < length ? field->buffer[cursor] : ' ', 0};
  float x0 = text_width(before);
  float x1 = x0 + text_width(under);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColor4f(r, g, b, 1);
  glBegin(GL_QUADS);
  glVertex3f(x0, 0, 0), glVertex3f(x1, 0, 0), glVertex3f(x1, 1, 0), glVertex3f(x0, 1, 0);
  glEnd();
}

const char *widget_binding_text(const ControlBinding *b, char *out, int size) {
  // The binding waiting for input is recognised by its address, and its prompt hides any old
  // assignment. Otherwise a key name takes precedence over an axis name. The precision limits
  // bound long names: 1000 characters plus the direction still fit the 1100 bytes of
  // widget_draw_binding.
  if (b == binding_capture)
    snprintf(out, size, "<<PRESS A KEY>>");
  else if (b->key_name)
    snprintf(out, size, "%.1023s", b->key_name);
  else if (b->axis_name)
    snprintf(out, size, "%.1000s %s", b->axis_name, b->axis_max < 0 ? "(Negative)" : "(Positive)");
  else
    snprintf(out, size, "None");
  return out;
}

void widget_draw_binding(ControlBinding *b, int selected, const WidgetPlace *place, float w,
                         float a, float c) {
  char text[1100];
  widget_binding_text(b, text, sizeof text);
  widget_set_rect(b->rect, place, w);
  widget_draw_box(b->label, widget_label_text, widget_label_box, c * w - M, a);
  glPushMatrix();
  glTranslatef(c * w + M, 0, 0);
  widget_draw_box(text, selected ? widget_selected_text : widget_value_text,
                  selected ? widget_selected_box : widget_value_box, (1 - c) * w - M, a);
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

static int nav(int key, int which) {
  // A zero entry means no key is assigned, so it matches nothing, not even key code 0.
  return navigation_keys[which] && key == navigation_keys[which];
}

int widget_slider_key(SliderOption *s, int key, int px, int py) {
  double v;
  if (nav(key, NAV_LEFT)) {
    v = s->value - s->step;
  } else if (nav(key, NAV_RIGHT)) {
    v = s->value + s->step;
  } else if ((nav(key, NAV_CURSOR_LEFT) || key == MENU_KEY_DRAG) &&
             widget_rect_contains(s->rect, px, py) && px >= s->track_x0 - 15 &&
             px <= s->track_x1 + 15 && s->track_x1 != s->track_x0 && s->step > 0) {
    // Snaps the pointer to the nearest step from the minimum. With a track from 100 to 300, range
    // 0..10 and step 0.5, pixel 203 gives 5.15 and snaps to 5. A press slightly left of the track
    // gives a negative fraction, which the clamp below turns into the minimum.
    double along = (double)(px - s->track_x0) / (s->track_x1 - s->track_x0);
    v = s->min + s->step * floor(along * (s->max - s->min) / s->step + 0.5);
  } else {
    return 0;
  }
  if ((float)v < (float)s->min) v = s->min;
  if ((float)v > (float)s->max) v = s->max;
  // Pushing against a limit leaves the value as it was and reports no change.
  int changed = v != s->value;
  s->value = v;
  return changed;
}

int widget_text_field_key(TextOption *f, int key) {
  char *text = f->buffer;
  int length = (int)strlen(text);
  // A cursor left past the end by a shorter text edits at the end.
  if (f->cursor > length) f->cursor = length;
  if (f->cursor < 0) f->cursor = 0;
  if (nav(key, NAV_LEFT) || nav(key, NAV_RIGHT)) {
    int c = f->cursor + (nav(key, NAV_LEFT) ? -1 : 1);
    f->cursor = c < 0 ? 0 : c > length ? length : c;
    // Moving the cursor leaves the text alone, so it doesn't count as a change.
    return 0;
  }
  if (key == 8) {
    if (f->cursor == 0) return 0;
    f->cursor--;
    // The count includes the terminator: in "abcd" with the cursor at 2, it drops to 1 and three
    // bytes move down, giving "acd".
    memmove(text + f->cursor, text + f->cursor + 1, length - f->cursor);
    return 1;
  }
  if (key == 127) {
    if (f->cursor >= length) return 0;
    // Removes the character at the cursor, which stays where it is.
    memmove(text + f->cursor, text + f->cursor + 1, length - f->cursor);
    return 1;
  }
  // Printable characters only: a tab or a control code in a name or a
  // server line would corrupt the configuration file's lines.
  if (key < 32 || key > 126) return 0;
  // The buffer must hold max_length + 1 bytes, as the terminator may sit at index max_length.
  if (f->cursor >= f->max_length) return 0;
  if (f->insert_mode) {
    // Opens a gap at the cursor. In a full field the last character falls off: with a limit of 4,
    // typing x at position 1 of "abcd" gives "axbc".
    memmove(text + f->cursor + 1, text + f->cursor, f->max_length - f->cursor - 1);
    text[f->max_length] = 0;
  } else if (f->cursor == length) {
    // Overwriting inside the text keeps its terminator, but typing at the end covers it, so a new
    // one is placed first.
    text[f->cursor + 1] = 0;
  }
  text[f->cursor++] = (char)key;
  return 1;
}

int widget_choice_key(ChoiceOption *choice, int key, int px, int py) {
  // An empty list has nothing to choose, and the remainder below would divide by zero.
  if (choice->count <= 0) return 0;
  int step = 0;
  if (nav(key, NAV_ENTER) || nav(key, NAV_KEYPAD_ENTER) || key == ' ' || nav(key, NAV_RIGHT) ||
      (nav(key, NAV_CURSOR_LEFT) && widget_rect_contains(choice->rect, px, py)))
    step = 1;
  else if (nav(key, NAV_LEFT))
    step = -1;
  if (!step) return 0;
  // Adding count before the second remainder makes a negative result wrap: with three choices,
  // stepping back from 0 gives -1, then 2. A value that was out of range also lands inside.
  choice->value = ((choice->value + step) % choice->count + choice->count) % choice->count;
  return 1;
}

// ---------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------

void menu_draw_background(void) {
  float hw = view_half_width, hh = view_half_height;
  glPushMatrix();
  // The dimming and the label are placed relative to the eye, so the caller's matrix is set aside
  // here and restored at the end.
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glTranslatef(0, 0, -1);
  hud_fill_rect(0.2f, 0.2f, 0.2f, 0.5f, -hw, -hh, hw, hh);
  // The view is 2 * hh high, so this makes one text line a thirty-second of its height, whatever
  // the window size.
  float line = hh / 16;
  glLoadIdentity();
  glTranslatef(hw, -hh, -1);
  glScalef(line, line, 1);
  // Applied after the scaling, so the text width is in text units; it puts the label's end at the
  // right edge of the view.
  glTranslatef(-text_width(game_build_label), 0, 0);
  text_draw_shadow(0.75f, 0.75f, 0.75f, 1, game_build_label);
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static void fill(const float c[4], float x0, float y0, float x1, float y1) {
  hud_fill_rect(c[0], c[1], c[2], c[3], x0, y0, x1, y1);
}

// The inside and, in the same colour again, the four border strips, so the
// border shows twice as dense.
static void frame_fill(const float c[4], float w, float x0) {
  fill(c, x0 - M, -M, x0 + w + M, 1 + M);
  // The top and bottom strips include the corners, so the side strips span just 0..1 and no corner
  // is painted a third time.
  fill(c, x0 - M, 1, x0 + w + M, 1 + M);
  fill(c, x0 - M, -M, x0 + w + M, 0);
  fill(c, x0 - M, 0, x0, 1);
  fill(c, x0 + w, 0, x0 + w + M, 1);
}
