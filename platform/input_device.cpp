// Input devices of a window: joysticks through SDL's joystick interface,
// the mouse with relative axes, and the "cursor" device that reports the
// pointer's position in the window. Devices are found once, when the window
// opens, and named from what they call themselves so that bindings saved
// in the configuration file find them again after a restart.
#include "platform/platform_internal.h"

#include <SDL_syswm.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps a window's linked list of input devices and turns SDL's joystick, mouse and pointer state
// into button events and axis readings. The roll call adds the mouse first and then the joysticks;
// the cursor device comes in through a call of its own. Work on a device goes through its function
// pointers, and the larger device structs begin with a GrixInputDevice so that a pointer can be
// cast both ways. Button changes are checked against the last known state and, once the device's
// buttons_acquired is set, posted to the window's event queue as id + button index. Axes are
// opened by name, counted in axis_users and read on demand. Virtual joysticks live in a static
// table apart from the list and must be attached before the roll call to become devices.
enum {
  DEVICE_AXIS_LIMIT = 100,
  // Button codes keep the button in the low 8 bits.
  DEVICE_BUTTON_LIMIT = 256,
  // Bindings read a device name of at most 63 characters ("%63[^.]").
  DEVICE_NAME_LIMIT = 63,
  MOUSE_AXES = 3,
  MOUSE_BUTTONS = 5,
  MOUSE_WHEEL_STEP = 120,
};

// The GrixInputDevice has to stay the first member: the list holds pointers to it, and the
// joystick functions cast them back to JoystickDevice. Blocks come zeroed from calloc, so the
// struct must stay plain data.
struct JoystickDevice {
  GrixInputDevice device;
  SDL_Joystick *joystick;
  // SDL's id for this opened joystick, which button events carry in their "which" field; unlike a
  // device index it does not shift when another joystick goes away.
  SDL_JoystickID instance;
  // Last known state, 1 for down; an event that repeats the state is dropped.
  unsigned char buttons[DEVICE_BUTTON_LIMIT];
  // Milliseconds taken off this joystick's event stamps. It starts at 0 and only grows, in
  // device_post_stamped.
  int adjustment;
  char name[DEVICE_NAME_LIMIT + 16];
};

// As with JoystickDevice, the GrixInputDevice comes first so that the cast from the list works and
// free on the device pointer releases the whole block.
struct MouseDevice {
  GrixInputDevice device;
  // Movement added up since the last read of each axis; mouse_read_axis sets the one it reads back
  // to 0.
  int axes[MOUSE_AXES];
  unsigned char buttons[MOUSE_BUTTONS];
};

// One attached software joystick. A null joystick pointer marks the slot as free, and the slot's
// index is the handle given to callers.
struct VirtualJoystick {
  SDL_JoystickID instance;
  SDL_Joystick *joystick;
};

enum { VIRTUAL_JOYSTICK_LIMIT = 8 };
static VirtualJoystick virtual_joysticks[VIRTUAL_JOYSTICK_LIMIT];
// Set while the roll call holds a reference on SDL's joystick subsystem, so that
// grix_devices_close gives it back once and not when the roll call failed. Virtual joysticks hold
// references of their own.
static int devices_joystick_subsystem;

static void device_joystick_open(GrixWindow *window, int index);
static void device_mouse_add(GrixWindow *window);
static void device_unique_name(GrixWindow *window, const char *raw, char *name, size_t size);
static GrixInputDevice *device_find(GrixWindow *window, const char *name);
static void device_add_axis_name(GrixWindow *window, const char *device_name, int axis);
static void device_joystick_aliases(GrixWindow *window);
static void device_post_stamped(JoystickDevice *joystick, int button, int down, Uint32 sdl_ticks);
static JoystickDevice *device_joystick_by_instance(GrixWindow *window, SDL_JoystickID instance);
static void device_joystick_button(GrixWindow *window, const SDL_JoyButtonEvent *event);

static int joystick_acquire(GrixInputDevice *device);
static void joystick_release(GrixInputDevice *device);
static int joystick_read_axis(GrixInputDevice *device, int axis);
static void joystick_poll(GrixInputDevice *device);
static void joystick_destroy(GrixInputDevice *device);
static int mouse_acquire_buttons(GrixInputDevice *device);
static int mouse_acquire_axes(GrixInputDevice *device);
static void mouse_release(GrixInputDevice *device);
static int mouse_read_axis(GrixInputDevice *device, int axis);
static void mouse_poll(GrixInputDevice *device);
static void mouse_destroy(GrixInputDevice *device);
static int cursor_acquire(GrixInputDevice *device);
static void cursor_release(GrixInputDevice *device);
static int cursor_read_axis(GrixInputDevice *device, int axis);
static void cursor_poll(GrixInputDevice *device);
static void cursor_destroy(GrixInputDevice *device);

// ---------------------------------------------------------------------------
// Axis handles
// ---------------------------------------------------------------------------
GrixAxis *grix_axis_open(GrixWindow *window, const char *name)
{
  name = grix_alias_lookup(name);
  char device_name[64];
  int axis;
  // For "Pad.axis[1]" the first pattern yields "Pad" and 1. For "Pad axis 1" it swallows the whole
  // text, finds no dot and returns 1, so the second pattern gets its turn; that one stops at the
  // first blank, which works because device names carry none.
  if (sscanf(name, "%63[^.].axis[%d]", device_name, &axis) != 2 &&
      sscanf(name, "%63s axis %d", device_name, &axis) != 2)
    return nullptr;
  GrixInputDevice *device = device_find(window, device_name);
  if (!device || axis < 0 || axis >= device->axis_count)
    return nullptr;
  // The handle is allocated before the device is acquired, so running out of memory leaves nothing
  // to release.
  GrixAxis *handle = static_cast<GrixAxis *>(malloc(sizeof *handle));
  if (!handle)
    return nullptr;
  // Only the first user acquires the axes; later handles just raise the count. The count goes up
  // after acquire_axes has returned, and mouse_acquire_axes depends on that order.
  if (device->axis_users == 0 && !device->acquire_axes(device)) {
    free(handle);
    return nullptr;
  }
  device->axis_users++;
  handle->device = device;
  handle->axis = axis;
  return handle;
}

void grix_axis_close(GrixAxis *axis)
{
  if (!axis)
    return;
  GrixInputDevice *device = axis->device;
  // The last handle to close releases the device. A null handle is accepted, but one whose device
  // grix_devices_close has already destroyed must not come here.
  if (--device->axis_users == 0)
    device->release(device);
  free(axis);
}

int grix_axis_read(GrixAxis *axis)
{
  return axis->device->read_axis(axis->device, axis->axis);
}

const char *const *grix_axis_names(GrixWindow *window)
{
  return window->axis_names;
}

// ---------------------------------------------------------------------------
// The device list
// ---------------------------------------------------------------------------
GrixInputDevice *grix_device_list(GrixWindow *window)
{
  return window->devices;
}

// Puts the device at the head, so the list runs newest first. Its name and id must be settled
// before: device_unique_name and grix_device_id search this list and would otherwise collide with
// the device itself.
void grix_device_add(GrixWindow *window, GrixInputDevice *device)
{
  device->window = window;
  device->next = window->devices;
  window->devices = device;
}

// A hash of the name, so a device keeps its codes from one run to the next.
int grix_device_id(GrixWindow *window, const char *name)
{
  // Characters at even positions are summed in 16 bits and those at odd positions in 8 bits, which
  // become the high byte. For "Mouse" the sums are 295 and 226, so the slot is (295 + 256 x 226) &
  // 0x7FFF = 0x6327 and the id 0x63270000.
  uint16_t even_sum = 0;
  uint8_t odd_sum = 0;
  for (size_t i = 0; name[i]; i++) {
    // The signed cast gives bytes above 127 the same value whether or not plain char is signed on
    // the platform, so the id does not depend on it.
    int value = static_cast<signed char>(name[i]);
    if (i % 2 == 0)
      even_sum = static_cast<uint16_t>(even_sum + value);
    else
      odd_sum = static_cast<uint8_t>(odd_sum + value);
  }
  int slot = (even_sum + 256 * odd_sum) & 0x7FFF;
  for (int tries = 0; tries < 65535; tries++) {
    // The slot fills bits 16 to 30. The low bits stay free for the button index, and bit 31 stays
    // clear because the event queue uses it to mark a release.
    int id = slot * 0x10000;
    // Id 0 counts as taken: it is the failure result, and its codes would run into the typed
    // characters. On a clash the next slot is tried, so the ids of clashing names depend on the
    // order in which the devices are added.
    int used = id == 0;
    for (GrixInputDevice *device = window->devices; device && !used; device = device->next)
      used = device->id == id;
    if (!used)
      return id;
    slot = (slot + 1) & 0x7FFF;
  }
  return 0;
}

void grix_devices_poll(GrixInputDevice *list)
{
  for (GrixInputDevice *device = list; device; device = device->next)
    if (device->buttons_acquired)
      device->poll(device);
}

void grix_devices_close(GrixWindow *window)
{
  grix_log("Closing input devices\n");
  GrixInputDevice *device = window->devices;
  // The list is emptied first, so a lookup made during the teardown finds no device that is about
  // to be freed.
  window->devices = nullptr;
  while (device) {
    // The successor is read before destroy, which frees the device holding the link.
    GrixInputDevice *next = device->next;
    if (device->axis_users > 0)
      device->release(device);
    device->destroy(device);
    device = next;
  }
  // This comes after the loop because joystick_destroy still closes SDL joysticks, which needs the
  // subsystem running.
  if (devices_joystick_subsystem) {
    devices_joystick_subsystem = 0;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

// ---------------------------------------------------------------------------
// The roll call: the mouse, then every attached joystick, then the aliases.
// ---------------------------------------------------------------------------
int grix_dinput_roll_call(GrixWindow *window)
{
  // A failure here returns before the mouse is added, so the window then has neither joysticks nor
  // the "Mouse" device from this call.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    grix_log("Can't open direct input library\n");
    grix_error(SDL_GetError());
    return 0;
  }
  devices_joystick_subsystem = 1;
  SDL_JoystickEventState(SDL_ENABLE);
  grix_log("DirectInput roll call...\n");
  // With the mouse in the list first, it gets the plain name "Mouse"; a joystick calling itself
  // the same becomes "Mouse#2". The event handlers look the mouse up by that exact name.
  device_mouse_add(window);
  int count = SDL_NumJoysticks();
  for (int index = 0; index < count; index++)
    device_joystick_open(window, index);
  grix_log("End of DirectInput roll call\n");

  // Key 1 is the right button and key 2 the middle one, matching the order table in
  // grix_devices_mouse_button; the two must change together.
  grix_alias_add("mouse-x", "Mouse.axis[0]");
  grix_alias_add("mouse-y", "Mouse.axis[1]");
  grix_alias_add("mouse-left", "Mouse.key[0]");
  grix_alias_add("mouse-right", "Mouse.key[1]");
  grix_alias_add("mouse-middle", "Mouse.key[2]");
  device_joystick_aliases(window);
  return 1;
}

void grix_cursor_device_add(GrixWindow *window)
{
  // The zeroed block leaves button_count at 0, so the device offers two axes and no buttons.
  GrixInputDevice *device = static_cast<GrixInputDevice *>(calloc(1, sizeof *device));
  if (!device) {
    grix_log("Out of memory\n");
    return;
  }
  device->name = grix_intern("cursor");
  device->id = grix_device_id(window, device->name);
  device->axis_count = 2;
  device->acquire_buttons = cursor_acquire;
  device->acquire_axes = cursor_acquire;
  device->release = cursor_release;
  device->read_axis = cursor_read_axis;
  device->poll = cursor_poll;
  device->destroy = cursor_destroy;
  grix_device_add(window, device);
  grix_alias_add("cursor-x", "cursor.axis[0]");
  grix_alias_add("cursor-y", "cursor.axis[1]");
}

// ---------------------------------------------------------------------------
// The devices' share of SDL's events. Joystick buttons post only once a
// binding has acquired them; the mouse moves its axes only while someone
// reads them.
// ---------------------------------------------------------------------------
void grix_devices_handle_sdl_event(GrixWindow *window, const SDL_Event *event)
{
  MouseDevice *mouse = reinterpret_cast<MouseDevice *>(device_find(window, "Mouse"));
  switch (event->type) {
  case SDL_JOYBUTTONDOWN:
  case SDL_JOYBUTTONUP:
    device_joystick_button(window, &event->jbutton);
    break;
  case SDL_MOUSEMOTION:
    // Motion that SDL makes up from touches is left out. Without a reader nothing is added, so
    // movement does not pile up for whoever opens an axis later.
    if (mouse && mouse->device.axis_users > 0 && event->motion.which != SDL_TOUCH_MOUSEID) {
      mouse->axes[0] += event->motion.xrel;
      mouse->axes[1] += event->motion.yrel;
    }
    break;
  case SDL_MOUSEWHEEL:
    if (mouse && mouse->device.axis_users > 0 && event->wheel.which != SDL_TOUCH_MOUSEID) {
      // SDL reports a flipped wheel with its sign reversed; negating it gives the same direction
      // on either setting. Two notches forward add 2 x 120 = 240.
      int steps = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y
                                                                    : event->wheel.y;
      mouse->axes[2] += steps * MOUSE_WHEEL_STEP;
    }
    break;
  default:
    break;
  }
}

void grix_devices_mouse_button(GrixWindow *window, const SDL_MouseButtonEvent *button,
                               int seconds, int microseconds)
{
  MouseDevice *mouse = reinterpret_cast<MouseDevice *>(device_find(window, "Mouse"));
  if (!mouse || button->which == SDL_TOUCH_MOUSEID)
    return;
  // Indexed by SDL's button number, which starts at 1 with left, middle, right: SDL's 2 (middle)
  // becomes index 2 and its 3 (right) index 1. Number 0 maps to -1 and is dropped below, as are
  // numbers above 5.
  static const int order[] = {-1, 0, 2, 1, 3, 4};
  if (button->button >= sizeof order / sizeof order[0])
    return;
  int index = order[button->button];
  int down = button->state == SDL_PRESSED;
  if (index < 0 || mouse->buttons[index] == down)
    return;
  // The state is recorded even when no binding has acquired the buttons, so the comparison above
  // is already right when one does.
  mouse->buttons[index] = static_cast<unsigned char>(down);
  if (mouse->device.buttons_acquired)
    grix_event_queue_post(window, mouse->device.id + index, down, seconds, microseconds, 0);
}

// ---------------------------------------------------------------------------
// Virtual joysticks
// ---------------------------------------------------------------------------
int grix_virtual_joystick_attach(const char *name, int axes, int buttons)
{
  int slot = 0;
  while (slot < VIRTUAL_JOYSTICK_LIMIT && virtual_joysticks[slot].joystick)
    slot++;
  // The upper bounds come from the 16-bit count fields of SDL's description, where a larger number
  // would be cut short by the casts below.
  if (slot == VIRTUAL_JOYSTICK_LIMIT || axes < 0 || buttons < 0 || axes > 0xFFFF ||
      buttons > 0xFFFF)
    return -1;
  // Keeps SDL from installing its own interrupt and terminate handlers; it has to be set before
  // SDL starts up to have an effect.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Each attached joystick holds one reference on the subsystem. The failure path below gives it
  // back at once, otherwise grix_virtual_joystick_detach does.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    grix_error(SDL_GetError());
    return -1;
  }
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.name = name;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  // Opened here as well as by the roll call; SDL counts the opens, so either side can close its
  // own without ending the other's.
  SDL_Joystick *joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!joystick) {
    grix_error(SDL_GetError());
    if (index >= 0)
      SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return -1;
  }
  virtual_joysticks[slot].joystick = joystick;
  virtual_joysticks[slot].instance = SDL_JoystickInstanceID(joystick);
  return slot;
}

int grix_virtual_joystick_set_axis(int handle, int axis, int value)
{
  if (handle < 0 || handle >= VIRTUAL_JOYSTICK_LIMIT || !virtual_joysticks[handle].joystick)
    return 0;
  // Clamped before the 16-bit cast, which would otherwise wrap: 40000 would turn into -25536. SDL
  // applies the value at its next joystick update, which joystick_read_axis and joystick_poll both
  // run.
  if (value < -32768)
    value = -32768;
  if (value > 32767)
    value = 32767;
  return SDL_JoystickSetVirtualAxis(virtual_joysticks[handle].joystick, axis,
                                    static_cast<Sint16>(value)) == 0;
}

int grix_virtual_joystick_set_button(int handle, int button, int down)
{
  if (handle < 0 || handle >= VIRTUAL_JOYSTICK_LIMIT || !virtual_joysticks[handle].joystick)
    return 0;
  return SDL_JoystickSetVirtualButton(virtual_joysticks[handle].joystick, button,
                                      down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

void grix_virtual_joystick_detach(int handle)
{
  if (handle < 0 || handle >= VIRTUAL_JOYSTICK_LIMIT || !virtual_joysticks[handle].joystick)
    return;
  // The instance id is saved before the close, since detaching needs a device index and indexes
  // move as joysticks come and go. The loop finds the current index by that id and stops there,
  // because detaching shifts the rest.
  SDL_JoystickID instance = virtual_joysticks[handle].instance;
  SDL_JoystickClose(virtual_joysticks[handle].joystick);
  virtual_joysticks[handle].joystick = nullptr;
  int count = SDL_NumJoysticks();
  for (int index = 0; index < count; index++)
    if (SDL_JoystickGetDeviceInstanceID(index) == instance) {
      SDL_JoystickDetachVirtual(index);
      break;
    }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// ---------------------------------------------------------------------------
// Opening devices
// ---------------------------------------------------------------------------
static void device_joystick_open(GrixWindow *window, int index)
{
  const char *instance_name = SDL_JoystickNameForIndex(index);
  if (!instance_name || !instance_name[0])
    instance_name = "Joystick";
  const char *product = SDL_JoystickPathForIndex(index);
  grix_log("%s (%s)\n", instance_name, product ? product : "joystick");

  JoystickDevice *joystick = static_cast<JoystickDevice *>(calloc(1, sizeof *joystick));
  if (!joystick) {
    grix_log("Out of memory\n");
    return;
  }
  device_unique_name(window, instance_name, joystick->name, sizeof joystick->name);
  GrixInputDevice *device = &joystick->device;
  device->name = grix_intern(joystick->name);
  device->id = grix_device_id(window, joystick->name);
  // An id of 0 means that grix_device_id found no free slot. The device is not in the list yet, so
  // freeing the block is enough on each failure path, plus closing the SDL joystick once it is
  // open.
  if (!device->name || !device->id) {
    grix_log("Out of memory\n");
    free(joystick);
    return;
  }
  device->acquire_buttons = joystick_acquire;
  device->acquire_axes = joystick_acquire;
  device->release = joystick_release;
  device->read_axis = joystick_read_axis;
  device->poll = joystick_poll;
  device->destroy = joystick_destroy;

  joystick->joystick = SDL_JoystickOpen(index);
  if (!joystick->joystick) {
    grix_log("Can't create \"%s\"\n", joystick->name);
    free(joystick);
    return;
  }
  joystick->instance = SDL_JoystickInstanceID(joystick->joystick);
  int axes = SDL_JoystickNumAxes(joystick->joystick);
  int buttons = SDL_JoystickNumButtons(joystick->joystick);
  if (axes < 0 || buttons < 0) {
    grix_log("Can't get device caps\n");
    SDL_JoystickClose(joystick->joystick);
    free(joystick);
    return;
  }
  grix_log("%d axes, %d keys\n", axes, buttons);
  if (axes > DEVICE_AXIS_LIMIT) {
    grix_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
             "Axis 100");
    axes = DEVICE_AXIS_LIMIT;
  }
  if (buttons > DEVICE_BUTTON_LIMIT) {
    grix_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
             "\"%s\"\n",
             "Button 256");
    buttons = DEVICE_BUTTON_LIMIT;
  }
  device->axis_count = axes;
  device->button_count = buttons;
  for (int axis = 0; axis < axes; axis++)
    grix_log("axis %d is %s\n", axis, "absolute");
  // Starts from the real state, so a button already held when the window opens is not taken for a
  // new press.
  for (int button = 0; button < buttons; button++)
    joystick->buttons[button] = SDL_JoystickGetButton(joystick->joystick, button) ? 1 : 0;
  // Joystick axes are listed by name; the mouse and cursor axes are not, though grix_axis_open
  // accepts them too.
  for (int axis = 0; axis < axes; axis++)
    device_add_axis_name(window, joystick->name, axis);
  grix_device_add(window, device);
}

static void device_mouse_add(GrixWindow *window)
{
  MouseDevice *mouse = static_cast<MouseDevice *>(calloc(1, sizeof *mouse));
  if (!mouse) {
    grix_log("Out of memory\n");
    return;
  }
  grix_log("%s (%s)\n", "Mouse", "System mouse");
  GrixInputDevice *device = &mouse->device;
  device->name = grix_intern("Mouse");
  device->id = grix_device_id(window, "Mouse");
  device->axis_count = MOUSE_AXES;
  device->button_count = MOUSE_BUTTONS;
  device->acquire_buttons = mouse_acquire_buttons;
  device->acquire_axes = mouse_acquire_axes;
  device->release = mouse_release;
  device->read_axis = mouse_read_axis;
  device->poll = mouse_poll;
  device->destroy = mouse_destroy;
  grix_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
  for (int axis = 0; axis < MOUSE_AXES; axis++)
    grix_log("axis %d is %s\n", axis, "relative");
  grix_device_add(window, device);
}

// Names carry no blanks or dots (they separate the parts of a binding);
// a second device of the same name becomes "name#2", and so on. A longer
// name than a binding can hold is cut, the number kept, so that every axis
// and button the device lists can be bound.
static void device_unique_name(GrixWindow *window, const char *raw, char *name, size_t size)
{
  size_t length = 0;
  for (const char *p = raw; *p && length < DEVICE_NAME_LIMIT; p++)
    if (!isspace(static_cast<unsigned char>(*p)) && *p != '.')
      name[length++] = *p;
  // A name made up of blanks and dots alone has nothing left, so it gets a stand-by name that
  // still goes through the numbering below.
  if (length == 0) {
    strcpy(name, "Joystick");
    length = strlen(name);
  }
  name[length] = 0;
  // Each round writes the suffix at the end of the base name, not of the last attempt, so "Pad#2"
  // is followed by "Pad#3". With a 63-character base, "#2" leaves 61 characters kept and "#10"
  // leaves 60, so the result stays at 63.
  for (int number = 2; device_find(window, name); number++) {
    char suffix[16];
    size_t suffix_length = static_cast<size_t>(snprintf(suffix, sizeof suffix, "#%d", number));
    size_t kept = length + suffix_length > DEVICE_NAME_LIMIT ? DEVICE_NAME_LIMIT - suffix_length
                                                             : length;
    snprintf(name + kept, size - kept, "%s", suffix);
  }
}

static GrixInputDevice *device_find(GrixWindow *window, const char *name)
{
  for (GrixInputDevice *device = window->devices; device; device = device->next)
    if (strcmp(device->name, name) == 0)
      return device;
  return nullptr;
}

static void device_add_axis_name(GrixWindow *window, const char *device_name, int axis)
{
  char text[256];
  // This is the "Device axis N" form that grix_axis_open reads, so a listed name can be opened as
  // it stands.
  snprintf(text, sizeof text, "%.200s axis %d", device_name, axis);
  grix_log("Adding axis \"%s\"\n", text);
  const char *name = grix_intern(text);
  if (!name || !grix_vector_append(&window->axis_name_vector, &name))
    grix_log("Out of memory\n");
}

// "joystick-a" and "joystick-b" stand for the first and the second
// joystick, whatever they are called.
static void device_joystick_aliases(GrixWindow *window)
{
  // These names stay in place when fewer than two joysticks are found, so the aliases are defined
  // either way.
  const char *names[2] = {"Joystick1", "Joystick2"};
  int found = 0;
  // The list is newest first; the roll call's order is the reverse.
  GrixInputDevice *order[64];
  int count = 0;
  // The destroy pointer serves as the type tag that tells joysticks from the mouse and the cursor.
  // With pads A and B opened in that order, order holds B, A, and the loop below walks it
  // backwards so that "joystick-a" means A.
  for (GrixInputDevice *device = window->devices; device && count < 64; device = device->next)
    if (device->destroy == joystick_destroy)
      order[count++] = device;
  for (int i = count - 1; i >= 0 && found < 2; i--)
    names[found++] = order[i]->name;

  static const char *const letters[2] = {"a", "b"};
  for (int j = 0; j < 2; j++) {
    char alias[32], target[DEVICE_NAME_LIMIT + 32];
    static const char *const suffixes[4][2] = {
        {"x", "axis[0]"}, {"y", "axis[1]"}, {"1", "key[0]"}, {"2", "key[1]"}};
    for (const auto &suffix : suffixes) {
      snprintf(alias, sizeof alias, "joystick-%s-%s", letters[j], suffix[0]);
      snprintf(target, sizeof target, "%s.%s", names[j], suffix[1]);
      grix_alias_add(alias, target);
    }
  }
}

static JoystickDevice *device_joystick_by_instance(GrixWindow *window, SDL_JoystickID instance)
{
  // The tag is tested before the cast, since the other device types have no instance member to
  // read.
  for (GrixInputDevice *device = window->devices; device; device = device->next)
    if (device->destroy == joystick_destroy &&
        reinterpret_cast<JoystickDevice *>(device)->instance == instance)
      return reinterpret_cast<JoystickDevice *>(device);
  return nullptr;
}

static void device_joystick_button(GrixWindow *window, const SDL_JoyButtonEvent *event)
{
  JoystickDevice *joystick = device_joystick_by_instance(window, event->which);
  // Events from joysticks that were not opened by the roll call, and buttons beyond the accepted
  // count, are ignored. The check also keeps the index inside the buttons array.
  if (!joystick || event->button >= joystick->device.button_count)
    return;
  int down = event->state == SDL_PRESSED;
  if (joystick->buttons[event->button] == down)
    return;
  joystick->buttons[event->button] = static_cast<unsigned char>(down);
  if (joystick->device.buttons_acquired)
    device_post_stamped(joystick, event->button, down, event->timestamp);
}

// A record's stamp less the adjustment; a stamp ahead of the clock raises
// the adjustment, so no event is ever stamped in the future.
static void device_post_stamped(JoystickDevice *joystick, int button, int down, Uint32 sdl_ticks)
{
  int64_t now;
  int64_t stamp = grix_event_sdl_milliseconds(sdl_ticks, &now) - joystick->adjustment;
  // If the clock is at 1000 ms and a stamp says 1007, the adjustment becomes 7 and the event is
  // stamped 1000; a later raw stamp of 1050 then gives 1043. Later stamps shift by the same
  // amount, which keeps the spacing between events.
  if (stamp > now) {
    joystick->adjustment += static_cast<int>(stamp - now);
    stamp = now;
  }
  if (stamp < 0)
    stamp = 0;
  // Milliseconds are split for the queue: 12345 becomes 12 seconds and 345000 microseconds.
  grix_event_queue_post(joystick->device.window, joystick->device.id + button, down,
                        static_cast<int>(stamp / 1000), static_cast<int>(stamp % 1000) * 1000,
                        0);
}

// ---------------------------------------------------------------------------
// Joystick operations
// ---------------------------------------------------------------------------
static int joystick_acquire(GrixInputDevice *)
{
  return 1;
}

static void joystick_release(GrixInputDevice *)
{
}

static int joystick_read_axis(GrixInputDevice *device, int axis)
{
  JoystickDevice *joystick = reinterpret_cast<JoystickDevice *>(device);
  // Refreshes SDL's state so that the value is current even if no messages have been pumped since
  // the last read.
  SDL_JoystickUpdate();
  int value = SDL_JoystickGetAxis(joystick->joystick, axis);
  // SDL's range reaches -32768; cutting it to -32767 makes both directions equally long.
  return value < -GRIX_AXIS_LIMIT ? -GRIX_AXIS_LIMIT : value;
}

// The buttons' records come through SDL's queue; take this device's share
// now rather than at the next pump.
static void joystick_poll(GrixInputDevice *device)
{
  JoystickDevice *joystick = reinterpret_cast<JoystickDevice *>(device);
  SDL_JoystickUpdate();
  SDL_Event events[32];
  int count;
  // The two button types are neighbours, so this range removes button records and leaves other
  // events queued. It takes those of every joystick, and device_joystick_button sorts them by
  // instance id, so none is lost to another device. An empty queue or an SDL error ends the loop.
  while ((count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYBUTTONDOWN,
                                 SDL_JOYBUTTONUP)) > 0)
    for (int i = 0; i < count; i++)
      device_joystick_button(joystick->device.window, &events[i].jbutton);
}

static void joystick_destroy(GrixInputDevice *device)
{
  JoystickDevice *joystick = reinterpret_cast<JoystickDevice *>(device);
  grix_log("Killing %s\n", joystick->name);
  // A value above 0 tells that some event was stamped ahead of the clock and later stamps were
  // shifted.
  if (joystick->adjustment > 0)
    grix_log("Timestamp adjustment was %d\n", joystick->adjustment);
  SDL_JoystickClose(joystick->joystick);
  free(joystick);
}

// ---------------------------------------------------------------------------
// Mouse operations: axis 0 x, 1 y, 2 the wheel, each the movement since the
// last read.
// ---------------------------------------------------------------------------
static int mouse_acquire_buttons(GrixInputDevice *)
{
  return 1;
}

static int mouse_acquire_axes(GrixInputDevice *device)
{
  MouseDevice *mouse = reinterpret_cast<MouseDevice *>(device);
  // Movement from before the first reader does not count.
  grix_message_pump(device->window);
  // axis_users is still 0 during the pump, so grix_devices_handle_sdl_event skips pending motion;
  // this clears what an earlier reader left behind.
  memset(mouse->axes, 0, sizeof mouse->axes);
  return 1;
}

static void mouse_release(GrixInputDevice *)
{
}

static int mouse_read_axis(GrixInputDevice *device, int axis)
{
  MouseDevice *mouse = reinterpret_cast<MouseDevice *>(device);
  // Movement still waiting in SDL's queue counts for this read.
  grix_message_pump(device->window);
  // Reading takes the movement away: after steps of 3 and 4 the first read gives 7 and the next 0,
  // so two handles on one axis split the movement between them. The index was checked in
  // grix_axis_open.
  int value = mouse->axes[axis];
  mouse->axes[axis] = 0;
  return value;
}

// Nothing to fetch: mouse buttons arrive through grix_devices_mouse_button.
static void mouse_poll(GrixInputDevice *)
{
}

static void mouse_destroy(GrixInputDevice *device)
{
  grix_log("Killing %s\n", device->name);
  free(device);
}

// ---------------------------------------------------------------------------
// Cursor operations: the pointer in client coordinates, also outside the
// window.
// ---------------------------------------------------------------------------
static int cursor_acquire(GrixInputDevice *)
{
  return 1;
}

static void cursor_release(GrixInputDevice *)
{
}

static int cursor_read_axis(GrixInputDevice *device, int axis)
{
  SDL_Window *window = device->window->sdl_window;
  int x, y;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(GRIX_HAVE_X11)
  // SDL's idea of the pointer outside its windows can be stale; the X
  // server knows where it is.
  SDL_SysWMinfo info;
  // SDL needs the version filled in before the call to know which layout of the struct the caller
  // was built with.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Window root, child;
    int root_x, root_y;
    unsigned int mask;
    // The query fails when the pointer is on another X screen; the code then falls through to
    // SDL's own answer.
    if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x,
                      &root_y, &x, &y, &mask))
      return axis == 0 ? x : y;
  }
#endif
  if (SDL_GetMouseFocus() == window) {
    SDL_GetMouseState(&x, &y);
  } else {
    // With the focus elsewhere the desktop position is made relative to the window: pointer (500,
    // 400) and window at (600, 250) give (-100, 150). Callers must expect negative values and ones
    // beyond the window's size.
    int left, top;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(window, &left, &top);
    x -= left;
    y -= top;
  }
  return axis == 0 ? x : y;
}

static void cursor_poll(GrixInputDevice *)
{
}

static void cursor_destroy(GrixInputDevice *device)
{
  free(device);
}
