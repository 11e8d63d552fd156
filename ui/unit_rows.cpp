// The rows of the unit list.
#include "ui/unit_rows.h"

namespace inventory {

UnitRows::UnitRows(QStringList labels, QObject* parent)
    : QAbstractListModel(parent), labels_(std::move(labels)) {}

void UnitRows::set_rows(std::vector<std::size_t> rows) {
    // The reset around the swap makes attached views drop all rows and their selection before
    // rows_ changes.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int UnitRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant UnitRows::data(const QModelIndex& index, int role) const {
    // Only the display role carries text. Each row maps through rows_ to a position in labels_.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return labels_.at(static_cast<qsizetype>(rows_[static_cast<std::size_t>(index.row())]));
}

}  // namespace inventory
