// The main window: a notebook with the annotator page, the Columns page
// (layouts and columns) and the About page.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

class Annotator;
class About;
class ColumnsPage;

class MyFrame : public wxFrame {
 public:
  MyFrame();  // shows the frame

  wxNotebook* notebook;
  Annotator* tab1;
  ColumnsPage* columns;  // between the working page and About
  About* tab2;
};
