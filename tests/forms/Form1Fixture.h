#pragma once

#include "forms/Unit1.h"
#include "ui/TApplication.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each test starts Form1 in a folder of its own, as the program is started in one.
struct Form1Fixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        delete form;
        Form1 = nullptr;
        QDir::setCurrent(old);
    }
    void create()
    {
        mzsf::TApplication::instance()->createForm(Form1);
        form = Form1;
    }
    QTemporaryDir dir;
    QString old;
    TForm1 *form = nullptr;
};
