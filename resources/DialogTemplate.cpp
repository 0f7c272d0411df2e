/*
 * Describes the four windows as tables of controls and hands out pointers to them by template id.
 * The Make functions fill one DialogTemplate each, partly from literal lists and partly from loops
 * that compute ids and positions, while AddParameterRow and AddMatrix append the repeated blocks
 * of the settings page. Templates runs the Make functions once, on first use, and
 * FindDialogTemplate searches the result. Control order carries meaning, because CS_GROUP marks
 * split the list into radio groups. Numeric ids are scoped to one template: 1160 is a combo box in
 * the main window and a step button in the colour window.
 */
#include "resources/DialogTemplate.h"

#include "platform/MessageBox.h"

#include <iterator>
#include <string>

namespace {

using K = ControlKind;

// Main window: layout fixed by the product (positions in dialog units).
DialogTemplate MakeMainDialog()
{
    const unsigned button = CS_TABSTOP;
    // CS_GROUP on the caption labels also has an effect on radio buttons: such a label ends the
    // group before it, so moving one between radio buttons would split their group.
    const unsigned label = CS_GROUP;
    DialogTemplate t{IDD_VISTREL_DIALOG, "Vistrel Tool", 635, 350,
                     DS_SYSMENU | DS_MINIMIZEBOX | DS_MODALFRAME | DS_APPWINDOW | DS_VISIBLE, "MS Shell Dlg", 8, {}};
    // The first three radio buttons (1003, 1002, 1027) form one group, and CS_GROUP on the "Scan
    // Quality" frame starts the next, which holds 1055 and 1056. Without that mark, choosing a
    // resolution would clear the film mode.
    t.controls = {
        {IDC_STATIC, K::GroupBox, "Film Mode", 14, 2, 170, 25, CS_NONE},
        {1003, K::AutoRadioButton, "Negative", 27, 12, 45, 10, CS_NONE},
        {1002, K::AutoRadioButton, "Slide", 88, 12, 31, 10, CS_NONE},
        {1027, K::AutoRadioButton, "B && W", 137, 12, 35, 10, CS_NONE},
        {IDC_STATIC, K::GroupBox, "Scan Quality", 364, 2, 89, 25, CS_GROUP},
        {1055, K::AutoRadioButton, "1800 DPI", 368, 12, 40, 10, CS_NONE},
        {1056, K::AutoRadioButton, "3600 DPI", 410, 12, 40, 10, CS_NONE},
        {1018, K::OwnerDrawButton, "snapshot", 535, 25, 43, 14, CS_GROUP | button},
        {1020, K::OwnerDrawButton, "delete", 586, 28, 43, 14, button},
        {1019, K::OwnerDrawButton, "hmirror", 536, 103, 43, 14, button},
        {1023, K::OwnerDrawButton, "rrotate", 586, 103, 43, 14, button},
        {1004, K::OwnerDrawButton, "imagesave", 536, 174, 43, 14, button},
        {1025, K::OwnerDrawButton, "exit", 586, 174, 43, 14, button},
        {1005, K::Edit, "", 358, 248, 217, 14, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {1024, K::OwnerDrawButton, "browse", 586, 242, 43, 14, button},
        {IDC_STATIC, K::Label, "Film Mode", 19, 2, 32, 8, label},
        {IDC_STATIC, K::Label, "Scan Quality", 369, 2, 41, 8, CS_NONE},
        {IDC_STATIC, K::Label, "Snapshot", 541, 59, 31, 8, label},
        {IDC_STATIC, K::GroupBox, "Live View", 7, 28, 339, 236, CS_NONE},
        {IDC_STATIC, K::GroupBox, "Snapshot", 350, 28, 180, 131, CS_NONE},
        {1001, K::BlackFrame, "", 354, 39, 172, 115, CS_CENTERIMAGE | CS_BORDER},
        {IDC_STATIC, K::Label, "Snapshot", 424, 28, 31, 8, label},
        {IDC_STATIC, K::Label, "Delete", 594, 59, 22, 8, label},
        {IDC_STATIC, K::Label, "Mirror", 545, 132, 20, 8, label},
        {IDC_STATIC, K::Label, "Rotate", 595, 132, 23, 8, label},
        {IDC_STATIC, K::Label, "Save", 547, 203, 17, 8, label},
        {IDC_STATIC, K::Label, "Exit", 599, 203, 13, 8, label},
        {IDC_STATIC, K::Label, "Save to this location:", 358, 233, 68, 8, label},
        {IDC_STATIC, K::GroupBox, "Final images to save", 7, 268, 621, 65, CS_NONE},
        {1054, K::GroupBox, "", 14, 278, 607, 48, CS_HIDDEN},
    };
    // The slots are 40 units wide at a pitch of 42, which leaves 2 units between neighbours; the
    // last one ends at 490 + 40 = 530.
    const int slotX[12] = {28, 70, 112, 154, 196, 238, 280, 322, 364, 406, 448, 490};
    // The slots take ids 1006 to 1017. The snapshot button already owns 1018, so a thirteenth slot
    // cannot simply extend this loop.
    for (int i = 0; i < 12; ++i)
        t.controls.push_back({1006 + i, K::BlackFrame, "", slotX[i], 288, 40, 31, CS_CENTERIMAGE});
    // The photo mode radio buttons 1021 and 1022 have no CS_GROUP of their own. Their group begins
    // at the "Live View" label and ends at the "Photo Mode" label, both of which carry the mark,
    // and this keeps them apart from the film mode and quality buttons.
    t.controls.insert(t.controls.end(), {
        {IDC_STATIC, K::Label, "Final images to save", 286, 268, 66, 8, label},
        {IDC_STATIC, K::Label, "Live View", 162, 28, 30, 8, label},
        {1000, K::Picture, "129", 11, 40, 331, 221, CS_CENTERIMAGE | CS_BORDER},
        {1144, K::PushButton, "Color/Brightness Adjustment", 377, 178, 119, 14, CS_TABSTOP},
        {IDC_STATIC, K::GroupBox, "Photo Mode", 192, 2, 167, 25, CS_NONE},
        {1021, K::AutoRadioButton, "Photo", 215, 12, 35, 10, CS_NONE},
        {1022, K::AutoRadioButton, "Business Card", 275, 12, 61, 10, CS_NONE},
        {IDC_STATIC, K::Label, "Photo Mode", 197, 2, 39, 8, label},
        // Beside the quality: the file format of the saved pictures and the JPEG quality.
        {IDC_STATIC, K::GroupBox, "File Format", 457, 2, 74, 25, CS_NONE},
        {1160, K::ComboBox, "JPEG|PNG|TIFF", 460, 11, 36, 12, CS_GROUP | CS_TABSTOP},
        {1161, K::SpinBox, "", 499, 11, 29, 12, CS_TABSTOP},
        {IDC_STATIC, K::Label, "File Format", 462, 2, 38, 8, label},
    });
    // The roll being scanned, how its files are named and whether each is saved at once.
    const DialogControl roll[] = {
        {IDC_STATIC, K::Label, "Roll:", 358, 195, 18, 8, CS_NONE},
        {1170, K::Edit, "", 358, 204, 94, 12, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {IDC_STATIC, K::Label, "Frame:", 456, 195, 24, 8, CS_NONE},
        {1171, K::SpinBox, "", 456, 204, 70, 12, CS_TABSTOP},
        {1174, K::AutoCheckBox, "Save at once", 466, 220, 60, 10, CS_TABSTOP},
        {IDC_STATIC, K::Label, "Names:", 536, 214, 24, 8, CS_NONE},
        {1172, K::Edit, "", 536, 223, 93, 12, CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP},
        {1173, K::AutoCheckBox, "Roll folders", 536, 237, 46, 10, CS_TABSTOP},
    };
    // Appended last, so these fields follow the file format controls in the tab order although
    // they sit in the middle of the window.
    t.controls.insert(t.controls.end(), std::begin(roll), std::end(roll));
    return t;
}

DialogTemplate MakeAboutBox()
{
    // The OK button ends 7 units from the right edge (113 + 50 = 163 of 170) and 7 from the bottom
    // (41 + 14 = 55 of 62), so resizing the box means moving the button too.
    return {IDD_ABOUTBOX, "About Vistrel Tool", 170, 62, DS_SYSMENU | DS_MODALFRAME, "MS Shell Dlg", 8,
            {
                {IDC_STATIC, K::Icon, "128", 14, 14, 21, 20, CS_NONE},
                {IDC_STATIC, K::Label, "Vistrel Tool, Version 2.0", 42, 14, 114, 8, CS_NOPREFIX},
                {IDOK, K::DefPushButton, "OK", 113, 41, 50, 14, CS_GROUP | CS_TABSTOP},
            }};
}

// Brightness and colour balance tool window. Each row: its name, a step down, the trackbar, a
// step up and the value, which can be typed.
DialogTemplate MakeColorBrightness()
{
    const unsigned bar = CS_TICKS_TOP | CS_AUTOTICKS | CS_TABSTOP;
    const unsigned value = CS_BORDER | CS_TABSTOP;
    const unsigned step = CS_TABSTOP;
    // The ids follow the row number i, from 0 for brightness to 3 for blue: step down 1160 + 2i,
    // step up 1161 + 2i, trackbar 1145 + 2i, value 1146 + 2i. Green (i = 2) therefore has 1164,
    // 1165, 1149 and 1150. Code that handles a row by arithmetic depends on this pattern, so keep
    // it when adding rows.
    return {IDD_COLOR_BRIGHTNESS, "Color/Brightness Adjustment", 240, 151,
            DS_SYSMENU | DS_TOOLWINDOW | DS_MODALFRAME, "MS Shell Dlg", 8,
            {
                {IDC_STATIC, K::GroupBox, "Brightness", 7, 3, 226, 35, CS_NONE},
                {1160, K::PushButton, "-", 38, 14, 16, 14, step},
                {1145, K::Trackbar, "", 56, 11, 110, 19, bar},
                {1161, K::PushButton, "+", 168, 14, 16, 14, step},
                {1146, K::Edit, "", 190, 15, 28, 12, value},
                {IDC_STATIC, K::GroupBox, "Color Balance", 7, 40, 226, 82, CS_NONE},
                {IDC_STATIC, K::Label, "Red", 12, 55, 24, 8, CS_NONE},
                {1162, K::PushButton, "-", 38, 52, 16, 14, step},
                {1147, K::Trackbar, "", 56, 49, 110, 19, bar},
                {1163, K::PushButton, "+", 168, 52, 16, 14, step},
                {1148, K::Edit, "", 190, 53, 28, 12, value},
                {IDC_STATIC, K::Label, "Green", 12, 78, 24, 8, CS_NONE},
                {1164, K::PushButton, "-", 38, 75, 16, 14, step},
                {1149, K::Trackbar, "", 56, 72, 110, 19, bar},
                {1165, K::PushButton, "+", 168, 75, 16, 14, step},
                {1150, K::Edit, "", 190, 76, 28, 12, value},
                {IDC_STATIC, K::Label, "Blue", 12, 101, 24, 8, CS_NONE},
                {1166, K::PushButton, "-", 38, 98, 16, 14, step},
                {1151, K::Trackbar, "", 56, 95, 110, 19, bar},
                {1167, K::PushButton, "+", 168, 98, 16, 14, step},
                {1152, K::Edit, "", 190, 99, 28, 12, value},
                {1154, K::PushButton, "Default", 129, 130, 48, 14, CS_TABSTOP},
                {1025, K::PushButton, "Exit", 185, 130, 48, 14, CS_TABSTOP},
            }};
}

// One label + edit + trackbar row of the settings page.
void AddParameterRow(DialogTemplate& t, const char* text, int edit, int bar, int x, int y, int labelWidth,
                     int barWidth, unsigned extra = CS_NONE)
{
    // The offsets centre all three controls on y + 6, whatever their heights of 8, 12 and 14. For
    // "Brightness" at x = 12, y = 211 with a label width of 36, the edit spans 50 to 78 and the
    // trackbar starts at 80; with its width of 70 it ends at 150, inside the frame that ends at
    // 154.
    t.controls.push_back({IDC_STATIC, K::Label, text, x, y + 2, labelWidth, 8, CS_NONE});
    // The extra style goes to the edit and the trackbar but not to the label, so a row added with
    // CS_DISABLED keeps a normal caption.
    t.controls.push_back({edit, K::Edit, "", x + labelWidth + 2, y, 28, 12, CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP | extra});
    t.controls.push_back({bar, K::Trackbar, "", x + labelWidth + 32, y - 1, barWidth, 14, CS_NOTICKS | CS_TABSTOP | extra});
}

// Appends a 3 x 3 grid of edits with R, G, B headings and Y, U, V row names. It uses nine
// consecutive ids row by row from firstEdit: with 1090, the V row's G cell is 1090 + 2 * 3 + 1 =
// 1097. The caller must keep all nine free; the second matrix starts at 1099, directly after the
// first one's last id, 1098.
void AddMatrix(DialogTemplate& t, int firstEdit, int x, int y, int width, unsigned extra)
{
    const char* columns[3] = {"R", "G", "B"};
    const char* rows[3] = {"Y", "U", "V"};
    // Each heading starts 2 units left of its column's middle. With x = 14 and width 42, the first
    // edit spans 26 to 68, its middle is 47 and the "R" starts at 45.
    for (int c = 0; c < 3; ++c)
        t.controls.push_back({IDC_STATIC, K::Label, columns[c], x + 12 + c * (width + 4) + width / 2 - 2, y, 8, 8, CS_NONE});
    for (int r = 0; r < 3; ++r) {
        t.controls.push_back({IDC_STATIC, K::Label, rows[r], x, y + 14 + r * 18, 8, 8, CS_NONE});
        for (int c = 0; c < 3; ++c)
            t.controls.push_back({firstEdit + r * 3 + c, K::Edit, "", x + 12 + c * (width + 4), y + 12 + r * 18, width, 12,
                                  CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP | extra});
    }
}

// Raw processing settings page. The group frames and the fixed positions come from the
// product's layout; the rows inside the groups are laid out evenly.
DialogTemplate MakeSetting()
{
    DialogTemplate t{IDD_SETTING, "RAW Property Page", 639, 414, DS_SYSMENU | DS_MODALFRAME, "MS Shell Dlg", 8, {}};
    // This refers to the vector itself, not to its elements, so it stays valid when the helpers
    // below append through t and the storage is reallocated.
    auto& c = t.controls;
    c.push_back({1139, K::GroupBox, "Gamma Setting", 7, 3, 309, 194, CS_NONE});
    c.push_back({1140, K::GroupBox, "Gamma Value", 196, 10, 116, 25, CS_NONE});
    c.push_back({IDC_STATIC, K::Label, "Gamma", 203, 21, 30, 8, CS_NONE});
    c.push_back({1044, K::Edit, "", 240, 19, 60, 12, CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP});
    c.push_back({1141, K::GroupBox, "Out Gamma", 196, 38, 116, 142, CS_NONE});
    c.push_back({1035, K::AutoCheckBox, "Gamma Enable", 203, 49, 60, 10, CS_TABSTOP});
    c.push_back({1088, K::AutoCheckBox, "Reverse Gamma", 203, 61, 64, 10, CS_TABSTOP | CS_DISABLED});
    // Four columns by six rows, with ids 1058 to 1081 running left to right and then down. The
    // last edit (i = 23) is in column 3, row 5, at x = 203 + 78 = 281 and y = 76 + 80 = 156, so it
    // ends at 305 by 168, inside the "Out Gamma" frame.
    for (int i = 0; i < 24; ++i)
        c.push_back({1058 + i, K::Edit, "", 203 + (i % 4) * 26, 76 + (i / 4) * 16, 24, 12,
                     CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP});
    c.push_back({1089, K::AutoCheckBox, "RGB Gamma", 203, 183, 60, 10, CS_TABSTOP});

    c.push_back({IDC_STATIC, K::GroupBox, "Y Gamma", 7, 199, 147, 52, CS_NONE});
    AddParameterRow(t, "Brightness", 1040, 1045, 12, 211, 36, 70);
    AddParameterRow(t, "Contrast", 1041, 1046, 12, 230, 36, 70);
    c.push_back({IDC_STATIC, K::GroupBox, "Saturation && Hue", 163, 199, 153, 51, CS_NONE});
    // The saturation and hue rows start disabled, as does the input matrix below; they accept no
    // input until code enables them.
    AddParameterRow(t, "Saturation", 1042, 1047, 168, 211, 36, 80, CS_DISABLED);
    AddParameterRow(t, "Hue", 1043, 1048, 168, 230, 36, 80, CS_DISABLED);

    c.push_back({IDC_STATIC, K::GroupBox, "Input Color Matrix", 7, 255, 166, 85, CS_NONE});
    AddMatrix(t, 1090, 14, 266, 42, CS_DISABLED);
    c.push_back({IDC_STATIC, K::GroupBox, "Output Color Matrix", 180, 255, 136, 85, CS_NONE});
    AddMatrix(t, 1099, 186, 266, 34, CS_NONE);

    c.push_back({IDC_STATIC, K::GroupBox, "YUV Display Channel", 7, 343, 116, 25, CS_NONE});
    // CS_GROUP here opens the group of four channel buttons, and the "Raw Data Process" frame,
    // which carries it too, closes it.
    c.push_back({1036, K::AutoRadioButton, "YUV", 14, 354, 28, 10, CS_GROUP | CS_TABSTOP});
    c.push_back({1037, K::AutoRadioButton, "Y", 46, 354, 20, 10, CS_NONE});
    c.push_back({1038, K::AutoRadioButton, "U", 70, 354, 20, 10, CS_NONE});
    c.push_back({1039, K::AutoRadioButton, "V", 94, 354, 20, 10, CS_NONE});

    c.push_back({IDC_STATIC, K::GroupBox, "Raw Data Process", 326, 3, 141, 128, CS_GROUP});
    // The ids are listed because they follow no single step: RGain has 1086 and 1087, while GGain
    // continues at 1108, just after the output matrix's last id, 1107.
    const struct { const char* text; int edit, bar; } raw[6] = {
        {"RGain", 1086, 1087}, {"GGain", 1108, 1109}, {"BGain", 1110, 1111},
        {"ROffset", 1112, 1113}, {"GOffset", 1114, 1115}, {"BOffset", 1116, 1117}};
    for (int i = 0; i < 6; ++i)
        AddParameterRow(t, raw[i].text, raw[i].edit, raw[i].bar, 331, 16 + i * 18, 28, 74);

    c.push_back({IDC_STATIC, K::GroupBox, "UVGain", 325, 135, 142, 97, CS_NONE});
    c.push_back({1133, K::AutoCheckBox, "UVGainEn", 331, 146, 60, 10, CS_TABSTOP});
    // Edits take the even ids and trackbars the odd ones, from 1120 to 1127. The next id, 1128,
    // belongs to YEdgeThd, so a fifth row would collide with it.
    for (int i = 0; i < 4; ++i) {
        static const char* names[4] = {"UVGain1", "UVGain2", "UVGain3", "UVGain4"};
        AddParameterRow(t, names[i], 1120 + 2 * i, 1121 + 2 * i, 331, 160 + i * 18, 28, 74);
    }

    c.push_back({IDC_STATIC, K::GroupBox, "Definition", 327, 239, 139, 100, CS_NONE});
    c.push_back({1130, K::AutoCheckBox, "YEdgeEnhanceEn", 332, 250, 70, 10, CS_TABSTOP});
    const struct { const char* text; int edit, bar; } edge[4] = {
        {"YEdgeGain", 1118, 1119}, {"YEdgeThd", 1128, 1129}, {"YEdgeHB", 1131, 1132}, {"YEdgeLB", 1144, 1145}};
    for (int i = 0; i < 4; ++i)
        AddParameterRow(t, edge[i].text, edge[i].edit, edge[i].bar, 332, 264 + i * 18, 34, 64);

    c.push_back({IDC_STATIC, K::GroupBox, "Color Cropping (Killer)", 473, 3, 155, 54, CS_NONE});
    AddParameterRow(t, "YHB", 1134, 1135, 479, 16, 22, 88);
    AddParameterRow(t, "YLB", 1136, 1137, 479, 36, 22, 88);

    c.push_back({IDC_STATIC, K::GroupBox, "Negative Implementation Type", 473, 62, 155, 33, CS_NONE});
    // These two form a group of their own; the check box 1138 ends it with its CS_GROUP.
    c.push_back({1142, K::AutoRadioButton, "Reverse RGBGamma", 480, 76, 80, 10, CS_GROUP | CS_TABSTOP});
    c.push_back({1143, K::AutoRadioButton, "255-RGBData", 564, 76, 58, 10, CS_NONE});
    c.push_back({1138, K::AutoCheckBox, "YUVProcEnable", 476, 109, 70, 10, CS_GROUP | CS_TABSTOP});

    c.push_back({IDC_STATIC, K::Label, "Note:", 473, 272, 24, 8, CS_NONE});
    c.push_back({IDC_STATIC, K::Label,
                 "With \"YUVProcEnable\" unchecked, the program does no YUV processing (Y gamma curve, "
                 "colour matrix, UV gain, definition) on the raw picture the device sends, so that the raw "
                 "picture itself can be examined.",
                 475, 284, 150, 60, CS_WORDWRAP});

    c.push_back({1049, K::PushButton, "Reset", 499, 389, 50, 14, CS_TABSTOP | CS_DISABLED});
    c.push_back({1050, K::PushButton, "Set", 563, 384, 62, 23, CS_TABSTOP});
    return t;
}

// The local static is built on the first call, and the language makes concurrent first calls wait
// for it. The vector is const and lives until the program exits, so pointers to its elements stay
// valid; the texts are string literals and need no owner.
const std::vector<DialogTemplate>& Templates()
{
    static const std::vector<DialogTemplate> all = {MakeAboutBox(), MakeMainDialog(), MakeSetting(), MakeColorBrightness()};
    return all;
}

}  // namespace

// Returns a pointer into the shared table, which the caller must not delete, or null for an
// unknown id.
const DialogTemplate* FindDialogTemplate(int id)
{
    // The loop variable must be a reference: the address of a copy would dangle after the return.
    for (const DialogTemplate& t : Templates())
        if (t.id == id)
            return &t;
    return nullptr;
}
