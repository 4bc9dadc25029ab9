#include "Config.h"

TCfgForm::TCfgForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("CfgForm");
    setWindowTitle("通讯设置");
}
