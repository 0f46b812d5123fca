#pragma once

#include <QPalette>

#include <optional>
#include <string>

// The colours a skin gives the program's dialogs and message boxes, so that they match the skinned
// main window. Section "Color" of the skin's layout file holds them as "red green blue":
//   Dialog         the dialogs' background (required: without it the dialogs keep the system's look)
//   DialogText     texts and labels on it
//   Field          entry fields and lists
//   FieldText      texts in them
//   Button         push buttons
//   ButtonText     texts on them
//   Highlight      the selection and the focus
//   HighlightText  selected texts
// A missing key takes a colour worked out from the others.

// A top-level window that is a dialog without being a QDialog (the status panel) sets this property
// to true to be given the colours as well.
inline constexpr char kSkinDialogProperty[] = "skinDialog";

// The palette the layout file gives the dialogs; none when it names no dialog colour.
std::optional<QPalette> ReadSkinPalette(const std::string& layoutFile);

// Gives every top-level dialog (message boxes, file dialogs and the program's own dialogs, those
// open now and those opened later, and windows marked with kSkinDialogProperty) the palette, or none to leave them the
// system's look. Colours a dialog sets on itself stay its own. UI thread only, after the QApplication exists.
void ApplySkinPalette(const std::optional<QPalette>& palette);

// The skin's dialog palette now in force; none while the dialogs keep the system's look.
std::optional<QPalette> CurrentSkinPalette();
