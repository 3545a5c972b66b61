#pragma once

class QPushButton;
class QVBoxLayout;
class QWidget;

// The main window's widget tree: a fixed column of 13 buttons.
class FormUi {
public:
    QWidget *verticalLayoutWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *pushButton_cali_4_1 = nullptr;
    QPushButton *pushButton_cali_4_2 = nullptr;
    QPushButton *pushButton_cali_5_1 = nullptr;
    QPushButton *pushButton_cali_5_2 = nullptr;
    QPushButton *pushButton_cali_6_1 = nullptr;
    QPushButton *pushButton_cali_6_2 = nullptr;
    QPushButton *pushButton_cali_16_1 = nullptr;
    QPushButton *pushButton_cali_16_2 = nullptr;
    QPushButton *pushButton_Clear = nullptr;
    QPushButton *pushButton_Change = nullptr;
    QPushButton *pushButton_DblClick = nullptr;
    QPushButton *pushButton_Screen = nullptr;
    QPushButton *pushButton_Exit = nullptr;

    // window must be a Form: the buttons are connected to its slots.
    void setupUi(QWidget *window);
    void retranslateUi(QWidget *window);
};
