#include "mainwindow/Form.h"

void Form::onButtonDblClick() {}
