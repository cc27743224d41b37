#pragma once
// CArray: the growable array of the dialogs (a thin std::vector).

#include <cstddef>
#include <vector>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return static_cast<int>(m_Data.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_Data.empty(); }
    int Add(ARG_TYPE element) {
        m_Data.push_back(element);
        return GetSize() - 1;
    }
    TYPE& GetAt(int nIndex) { return m_Data.at(static_cast<std::size_t>(nIndex)); }
    const TYPE& GetAt(int nIndex) const { return m_Data.at(static_cast<std::size_t>(nIndex)); }
    TYPE& operator[](int nIndex) { return GetAt(nIndex); }
    const TYPE& operator[](int nIndex) const { return GetAt(nIndex); }
    // A size of zero releases the storage.
    void SetSize(int nNewSize) {
        if (nNewSize <= 0) {
            std::vector<TYPE>().swap(m_Data);
        } else {
            m_Data.resize(static_cast<std::size_t>(nNewSize));
        }
    }
    void RemoveAll() { SetSize(0); }

private:
    std::vector<TYPE> m_Data;
};
