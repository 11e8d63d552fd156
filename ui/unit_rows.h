// The rows of the unit list: positions in the unit names, with no object per row, so that
// refilling ten thousand rows on a key release costs little more than the search itself.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <cstddef>
#include <vector>

namespace inventory {

class UnitRows : public QAbstractListModel {
public:
    // `labels` holds every unit name as shown, in unit-list order.
    UnitRows(QStringList labels, QObject* parent);

    // Shows the names at these positions, in this order; the view forgets its selection.
    void set_rows(std::vector<std::size_t> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList labels_;
    std::vector<std::size_t> rows_;
};

}  // namespace inventory
