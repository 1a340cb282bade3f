/*
 * Builds the Qt application and returns RunMirelant's result as the exit code.
 */
#include "gui/shell/entryroutine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    return RunMirelant(qtApplication);
}
