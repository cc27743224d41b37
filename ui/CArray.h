#pragma once
// CArray: the growable array of the dialogs (a thin std::vector).

#include <cstddef>
#include <vector>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return static_cast<int>(m_Data.size()); }
    int Add(ARG_TYPE element) {
        m_Data.push_back(element);
        return GetSize() - 1;
    }
    TYPE& operator[](int nIndex) { return m_Data.at(static_cast<std::size_t>(nIndex)); }
    const TYPE& operator[](int nIndex) const { return m_Data.at(static_cast<std::size_t>(nIndex)); }
    // A size of zero releases the storage.
    void SetSize(int nNewSize) {
        if (nNewSize <= 0) {
            std::vector<TYPE>().swap(m_Data);
        } else {
            m_Data.resize(static_cast<std::size_t>(nNewSize));
        }
    }

private:
    std::vector<TYPE> m_Data;
};
