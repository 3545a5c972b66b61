/*
 * Places the label and buttons by plain arithmetic on the sizes passed in.
 */
#include "calibration/DialogLayout.h"

namespace calibration {

DialogLayout dialogLayout(int width, int height, int buttonWidth)
{
    // At height 1080 this is 412.56, so the label's top is 342 and the buttons' 412 and 482.
    const double g = height * 0.382;
    const int halfButton = buttonWidth / 2;
    const int bx = int(width * 0.5 - halfButton);
    DialogLayout layout;
    layout.label = QRect(width / 2 - 300, int(g - 70), 600, 20);
    layout.save = QPoint(bx, int(g));
    layout.notSave = QPoint(bx, int(g + 70));
    return layout;
}

} // namespace calibration
