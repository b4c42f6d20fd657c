#pragma once

#include "export/ExportFormats.h"

#include <QFileDialog>
#include <QString>

// The save sheet: a file type per export format, the chosen one deciding the format and the
// extension. Qt's own dialog appends the default suffix only to a name without one; a name
// typed with another extension gets the type's too, before the dialog asks about overwriting.
// A save dialog for any file name.
class ExportSavePanel final : public QFileDialog {
public:
    explicit ExportSavePanel(QWidget *parent);

    void chooseFormat(ExportFormats::Format format);

    // The format whose file type the dialog shows as chosen; the first (KML) when it shows
    // none of them.
    static ExportFormats::Format chosenFormat(const QFileDialog *panel);
    // Never the program's working folder: a remembered folder that is gone (or none) gives
    // way to Documents, or else the home folder.
    static QString startFolder(const QString &remembered);
    // The path with the format's extension, unless it ends in it already (in any case).
    static QString withSuffix(const QString &path, ExportFormats::Format format);

protected:
    void accept() override;

private:
    void followType();
};
