#include "mainwindow/Form.h"

void Form::StartCalibrate_5_2() {}
void Form::StartCalibrate_16_2() {}
void Form::runCalibration(int, int, const QPointF *) {}
