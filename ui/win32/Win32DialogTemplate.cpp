/*
 * Turns a dialog description from the resource table into the extended binary template that the
 * dialog manager reads from memory. BuildDialogTemplate writes the header, the optional font and
 * then the items in order through TemplateWriter, which collects bytes and finally hands them over
 * as DWORDs. The format has no field names or offsets, so the order and width of every write
 * matter. Caption and item texts are translated on the way.
 */
#include "ui/win32/Win32DialogTemplate.h"

#include <cstring>
#include <string>

#include "res/i18n/Tr.h"
#include "ui/win32/Win32Backend.h"

namespace ui::win32 {
namespace {

class TemplateWriter {
public:
    void Word(WORD value) { Append(&value, sizeof value); }
    void Dword(DWORD value) { Append(&value, sizeof value); }
    void Short(short value) { Append(&value, sizeof value); }
    void Byte(BYTE value) { Append(&value, sizeof value); }
    void String(const char* utf8) {
        const std::wstring wide = Widen(utf8);
        // Counts the terminating NUL in, because the reader finds the next field by it.
        Append(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    }
    // 0xFFFF in place of a string's first character says that a 16-bit number follows instead of
    // text.
    void Ordinal(WORD value) {
        Word(0xFFFF);
        Word(value);
    }
    void AlignDword() {
        while (m_Bytes.size() % 4) m_Bytes.push_back(0);
    }
    std::size_t Size() const { return m_Bytes.size(); }
    void PatchWord(std::size_t offset, WORD value) { std::memcpy(&m_Bytes[offset], &value, sizeof value); }
    std::vector<DWORD> Take() {
        // Padding makes the division below exact: 30 bytes grow to 32 and give 8 DWORDs. Without
        // it the copy would run past the end of out.
        AlignDword();
        std::vector<DWORD> out(m_Bytes.size() / 4);
        std::memcpy(out.data(), m_Bytes.data(), m_Bytes.size());
        return out;
    }

private:
    // Fields are appended one by one with no gaps; a C++ struct could bring padding the format
    // does not have.
    void Append(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
    }
    std::vector<unsigned char> m_Bytes;
};

// Predefined classes by atom, as resource compilers write them.
bool ClassAtom(const char* className, WORD& atom) {
    struct Known {
        const char* name;
        WORD atom;
    };
    static const Known kKnown[] = {
        {"button", 0x0080},  {"edit", 0x0081},      {"static", 0x0082},
        {"listbox", 0x0083}, {"scrollbar", 0x0084}, {"combobox", 0x0085},
    };
    // Case is ignored, so "Button" and "BUTTON" both give 0x0080. Other names return false with
    // atom untouched, and the caller writes the name itself.
    for (const Known& k : kKnown)
        if (_stricmp(k.name, className) == 0) {
            atom = k.atom;
            return true;
        }
    return false;
}

}  // namespace

std::vector<DWORD> BuildDialogTemplate(const kq308::res::DialogTemplate& source) {
    TemplateWriter w;
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature: extended template
    w.Dword(0);      // helpID
    w.Dword(source.exStyle);
    w.Dword(source.style);
    // The dialog manager reads exactly this many items, so it must match the loop below.
    w.Word(static_cast<WORD>(source.items.size()));
    w.Short(source.x);
    w.Short(source.y);
    w.Short(source.cx);
    w.Short(source.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.String(kq308::i18n::TrUtf8(source.caption));
    // The font fields may be present only with DS_SETFONT; otherwise they would be read as the
    // start of the first item.
    if (source.style & DS_SETFONT) {
        w.Word(static_cast<WORD>(source.pointSize));
        w.Word(static_cast<WORD>(source.weight));
        w.Byte(source.italic ? 1 : 0);
        w.Byte(static_cast<BYTE>(source.charset));
        w.String(source.faceName);
    }
    for (const kq308::res::DialogItemTemplate& item : source.items) {
        // Each item has to start on a DWORD boundary, and the strings before it can end on any
        // even offset.
        w.AlignDword();
        w.Dword(0);  // helpID
        w.Dword(item.exStyle);
        w.Dword(item.style);
        w.Short(item.x);
        w.Short(item.y);
        w.Short(item.cx);
        w.Short(item.cy);
        w.Dword(static_cast<DWORD>(item.id));
        WORD atom = 0;
        if (ClassAtom(item.className, atom))
            w.Ordinal(atom);
        else
            w.String(item.className);
        if (item.textResourceId != 0)
            w.Ordinal(static_cast<WORD>(item.textResourceId));  // an icon of SS_ICON
        else
            w.String(kq308::i18n::TrUtf8(item.text));
        w.Word(0);  // no creation data
    }
    return w.Take();
}

}  // namespace ui::win32
