#include "platform/office/ConvertReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

void ReportConvertError(const std::string& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ConvertErrorBox"));
        box.exec();
        return;
    }
    std::fprintf(stderr, "office conversion: %s\n", text.c_str());
}
