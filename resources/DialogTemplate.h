// Dialog templates as data: every window of the program is described here the way a resource
// script describes it (id, kind, text, position in dialog units, styles), and one builder
// (DialogBuilder) turns a template into widgets. Read-only tables; any thread may read them.
#pragma once

#include <vector>

// Template ids.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_VISTREL_DIALOG = 102;
constexpr int IDD_SETTING = 142;
constexpr int IDD_COLOR_BRIGHTNESS = 180;

// A control without an id (labels, group boxes, decorations).
constexpr int IDC_STATIC = -1;

enum class ControlKind {
    GroupBox,         // frame with a caption
    Label,            // static text
    AutoRadioButton,  // checks itself and unchecks the other radios of its group when clicked
    AutoCheckBox,
    PushButton,
    DefPushButton,
    OwnerDrawButton,  // bitmap button; its text names its pictures
    Edit,
    Trackbar,
    BlackFrame,       // static drawn surface with a black frame (preview, thumbnail slots)
    Picture,          // static showing a bitmap resource (text: the bitmap's name)
    Icon,             // static showing an icon resource (text: the icon's id)
    ComboBox,         // drop-down list; its text holds the items, separated by '|'
    SpinBox,          // number box with arrows; its range is the window's to set
};

// Control styles (a subset of the window and control styles the templates use).
enum ControlStyle : unsigned {
    CS_NONE = 0,
    CS_HIDDEN = 1u << 0,
    CS_DISABLED = 1u << 1,
    CS_GROUP = 1u << 2,        // first control of a keyboard and radio-button group
    CS_TABSTOP = 1u << 3,
    CS_BORDER = 1u << 4,
    CS_CENTERIMAGE = 1u << 5,
    CS_AUTOHSCROLL = 1u << 6,
    CS_TICKS_TOP = 1u << 7,    // trackbar ticks above the channel
    CS_AUTOTICKS = 1u << 8,
    CS_NOTICKS = 1u << 9,
    CS_NOPREFIX = 1u << 10,    // "&" shows as itself
    CS_WORDWRAP = 1u << 11,    // multi-line static text
};

// Window styles of a dialog.
enum DialogStyle : unsigned {
    DS_NONE = 0,
    DS_SYSMENU = 1u << 0,
    DS_MINIMIZEBOX = 1u << 1,
    DS_MODALFRAME = 1u << 2,
    DS_TOOLWINDOW = 1u << 3,
    DS_APPWINDOW = 1u << 4,    // shown in the task bar
    DS_VISIBLE = 1u << 5,      // visible when created; otherwise created hidden
};

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;  // client size in dialog units
    unsigned style;
    const char* fontFace;  // the face the layout was made for; the builder picks our UI font
    int fontPointSize;
    std::vector<DialogControl> controls;
};

// The template with this id, or null.
const DialogTemplate* FindDialogTemplate(int id);
