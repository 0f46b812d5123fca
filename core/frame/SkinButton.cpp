#include "core/frame/SkinButton.h"

#include "platform/framework/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <set>

SkinButtonLine ParseSkinButton(std::string_view text)
{
    SkinButtonLine line;
    SkinButton& b = line.button;
    int n[8] = {static_cast<int>(b.command),
                b.rect.left,
                b.rect.top,
                b.rect.right,
                b.rect.bottom,
                b.kind,
                b.reserved,
                b.enabled};
    std::string word;
    ScanSkinValue(text, n, std::span<std::string>(&word, 1));
    b.command = static_cast<uint32_t>(n[0]);
    b.rect = {n[1], n[2], n[3], n[4]};
    b.kind = n[5];
    b.reserved = n[6];
    b.enabled = n[7];
    line.tooltip = word;
    return line;
}

SkinRect ReadSkinRect(const std::string& file, std::string_view section, std::string_view key)
{
    const std::string value = ProfileGetString(file, section, key, "0 0 0 0", kSkinValueBuffer);
    int n[4] = {0, 0, 0, 0};
    ScanSkinValue(value, n, {});
    return {n[0], n[1], n[2], n[3]};
}

std::vector<SkinButtonLine> ReadSkinButtons(const std::string& file, std::string_view section, int count)
{
    // The indices come from the section's own keys, so a huge "Count" costs nothing.
    std::set<int> indices;
    for (const std::string& key : ProfileKeys(file, section)) {
        if (key.size() < 7 || key.size() > 16)
            continue;
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.compare(0, 6, "button") != 0)
            continue;
        const std::string digits = lower.substr(6);
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        if (digits.size() > 1 && digits[0] == '0')
            continue; // "Button%d" never writes a leading zero
        const long long index = std::stoll(digits);
        if (index < count)
            indices.insert(static_cast<int>(index));
    }
    std::vector<SkinButtonLine> lines;
    lines.reserve(indices.size());
    char key[32];
    for (int i : indices) {
        std::snprintf(key, sizeof key, "Button%d", i);
        lines.push_back(ParseSkinButton(ProfileGetString(file, section, key, "", kSkinValueBuffer)));
    }
    return lines;
}

SkinButton* FindSkinButton(const SkinButtonArray& buttons, uint32_t command)
{
    for (const auto& b : buttons)
        if (b->command == command)
            return b.get();
    return nullptr;
}

int HitTestSkinButtons(const SkinButtonArray& buttons, int x, int y)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]->IsEnabled() && buttons[i]->rect.Contains(x, y))
            return static_cast<int>(i);
    return -1;
}

void MergeSkinButton(SkinButtonArray& buttons, const SkinButton& button)
{
    if (SkinButton* old = FindSkinButton(buttons, button.command)) {
        old->rect = button.rect;
        old->reserved = button.reserved;
        old->kind = button.kind;
        return;
    }
    buttons.push_back(std::make_unique<SkinButton>(button));
}

void RemoveUnsetSkinButtons(SkinButtonArray& buttons)
{
    for (size_t i = buttons.size(); i-- > 0;)
        if (buttons[i]->rect.IsUnset())
            buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(i));
}
