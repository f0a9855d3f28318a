// The main window: a notebook with the annotator page and the About page.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

class Annotator;
class About;

class MyFrame : public wxFrame {
 public:
  MyFrame();  // shows the frame

  wxNotebook* notebook;
  Annotator* tab1;
  About* tab2;
};
