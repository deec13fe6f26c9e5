#pragma once

// Little helpers to build and read TDS byte streams. Every read is bounds-checked: a short or
// inconsistent message throws ProtocolError, which closes only that connection.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace demo::tds {

class ProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter
{
public:
    std::string &data() { return m_data; }
    const std::string &data() const { return m_data; }
    size_t size() const { return m_data.size(); }

    void u8(uint8_t v) { m_data.push_back(char(v)); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void i32(int32_t v) { le(uint32_t(v), 4); }
    void le(uint64_t v, int bytes)
    {
        // One append rather than a push_back per byte: every number of every row comes here.
        char b[8];
        for (int i = 0; i < bytes; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        m_data.append(b, size_t(bytes));
    }
    void be16(uint16_t v)
    {
        m_data.push_back(char(v >> 8));
        m_data.push_back(char(v & 0xFF));
    }
    void bytes(std::string_view b) { m_data.append(b); }
    // Overwrites a little-endian USHORT written earlier (token lengths).
    void patch16(size_t at, uint16_t v)
    {
        m_data[at] = char(v & 0xFF);
        m_data[at + 1] = char(v >> 8);
    }

private:
    std::string m_data;
};

class ByteReader
{
public:
    explicit ByteReader(std::string_view data)
        : m_data(data)
    {}

    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    void seek(size_t pos)
    {
        if (pos > m_data.size())
            throw ProtocolError("offset beyond the message");
        m_pos = pos;
    }
    void need(size_t n) const
    {
        if (n > remaining())
            throw ProtocolError("message ends inside a field");
    }

    uint8_t u8()
    {
        need(1);
        return uint8_t(m_data[m_pos++]);
    }
    uint8_t peek() const
    {
        need(1);
        return uint8_t(m_data[m_pos]);
    }
    uint16_t u16() { return uint16_t(le(2)); }
    uint32_t u32() { return uint32_t(le(4)); }
    uint64_t u64() { return le(8); }
    int32_t i32() { return int32_t(u32()); }
    uint64_t le(int n)
    {
        need(size_t(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(uint8_t(m_data[m_pos + i])) << (8 * i);
        m_pos += size_t(n);
        return v;
    }
    uint16_t be16()
    {
        need(2);
        uint16_t v = uint16_t(uint8_t(m_data[m_pos]) << 8 | uint8_t(m_data[m_pos + 1]));
        m_pos += 2;
        return v;
    }
    std::string_view bytes(size_t n)
    {
        need(n);
        std::string_view v = m_data.substr(m_pos, n);
        m_pos += n;
        return v;
    }

private:
    std::string_view m_data;
    size_t m_pos = 0;
};

} // namespace demo::tds
