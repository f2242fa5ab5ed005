#pragma once

#include "GridWindow.h"
#include "MainWindow.h"
#include "QueryModel.h"
#include "ResultWindow.h"

#include <QAbstractItemModelTester>
#include <QTableView>
#include <memory>
#include <vector>

namespace kuz::test {

// Every grid model of the program's windows (the table list, the result window's two grids and
// the grid window) under QAbstractItemModelTester for as long as the testers live: a model that
// breaks a rule of Qt's model contract on an open, an edit, an insert, a delete or a close fails
// the running test where it happens.
using GridModelTesters = std::vector<std::unique_ptr<QAbstractItemModelTester>>;

inline GridModelTesters testGridModels(TAxFirm1& window) {
    GridModelTesters testers;
    for (QAbstractItemModel* model :
         {static_cast<QAbstractItemModel*>(window.DataSource3.get()),
          window.Form2->DBGrid1->model(), window.Form2->cxGrid1DBTableView1->model(),
          window.Form3->cxGrid1DBTableView1->model()})
        testers.push_back(std::make_unique<QAbstractItemModelTester>(model));
    return testers;
}

// Closes the queries the grids show, so the testers see the models empty again.
inline void closeGridQueries(TAxFirm1& window) {
    window.ADOQuery1.close();
    window.ADOQuery3.close();
    window.ADOQuery11.close();
}

} // namespace kuz::test
