#include "mainwindow/Form.h"

#include "controller/HID.h"

std::unique_ptr<HID> Form::openTouchController() { return nullptr; }

void Form::onButtonClear() {}
void Form::onButtonChange() {}

bool Form::beginCommand(const packets::Packet &) { return false; }
bool Form::sendPacket(const packets::Packet &) { return false; }
void Form::endCommand() {}
