#pragma once

#include <QString>

#include <array>
#include <stdexcept>
#include <string>

// A record of three texts. In OnlineStations: station name, scenery file,
// owner's login. In CatalogueNumbers: station id, scenery number, unused.
struct TStations
{
    QString field1;
    QString field2;
    QString field3;

    friend bool operator==(const TStations &, const TStations &) = default;
};

// A train text ("number@login") and its last-seen time as text.
struct TTrains
{
    QString train;
    QString lastSeen;

    friend bool operator==(const TTrains &, const TTrains &) = default;
};

// 128 rows numbered from 1, with the number of the row that the next load
// writes. A load starts at row 1 and never writes past row 128; rows after
// the last one written keep what an earlier, longer load left there.
template <typename Row>
class FixedTable
{
public:
    static constexpr int kRows = 128;

    Row &operator[](int row) { return m_rows[index(row)]; }
    const Row &operator[](int row) const { return m_rows[index(row)]; }

    // The row the next append writes; kRows + 1 once the table is full.
    int nextRow() const { return m_next; }
    bool isFull() const { return m_next > kRows; }

    void beginLoad() { m_next = 1; }
    // Stores at the next row; false (and nothing stored) once the table is full.
    bool append(const Row &row)
    {
        if (isFull())
            return false;
        m_rows[size_t(m_next - 1)] = row;
        ++m_next;
        return true;
    }
    // Empties every row; the next-row number stays.
    void clearRows() { m_rows.fill(Row{}); }

private:
    static size_t index(int row)
    {
        if (row < 1 || row > kRows)
            throw std::out_of_range("FixedTable row " + std::to_string(row) + " is outside 1.." + std::to_string(kRows));
        return size_t(row - 1);
    }

    std::array<Row, kRows> m_rows{};
    int m_next = 1;
};
