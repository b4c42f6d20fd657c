#include "ExportSavePanel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

ExportSavePanel::ExportSavePanel(QWidget *parent)
    : QFileDialog(parent)
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const ExportFormats::FormatEntry &e : ExportFormats::formats())
        filters << ExportFormats::fileDialogFilter(e.format);
    setNameFilters(filters);
    connect(this, &QFileDialog::filterSelected, this, [this] { followType(); });
}

void ExportSavePanel::chooseFormat(ExportFormats::Format format)
{
    selectNameFilter(ExportFormats::fileDialogFilter(format));
    followType();
}

ExportFormats::Format ExportSavePanel::chosenFormat(const QFileDialog *panel)
{
    const QString chosen = panel->selectedNameFilter();
    for (const ExportFormats::FormatEntry &e : ExportFormats::formats()) {
        if (ExportFormats::fileDialogFilter(e.format) == chosen)
            return e.format;
    }
    return ExportFormats::formats().front().format;
}

QString ExportSavePanel::startFolder(const QString &remembered)
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString ExportSavePanel::withSuffix(const QString &path, ExportFormats::Format format)
{
    const QString suffix = QLatin1Char('.') + QLatin1String(ExportFormats::entry(format).extension);
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

void ExportSavePanel::accept()
{
    followType(); // also when the type was chosen other than through the list
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !files.first().isEmpty() && !QFileInfo(files.first()).isDir())
        selectFile(withSuffix(files.first(), chosenFormat(this)));
    QFileDialog::accept();
}

void ExportSavePanel::followType()
{
    setDefaultSuffix(QLatin1String(ExportFormats::entry(chosenFormat(this)).extension));
}
