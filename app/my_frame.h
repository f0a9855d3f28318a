// The main window: a notebook with the annotator page, the Options page
// (own words, layouts and columns), the Counts and Concordance pages and
// the About page.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>

class Annotator;
class About;
class CollocatesPage;
class ColumnsPage;
class ConcordancePage;
class CountsPage;
class KeywordsPage;
class OptionsPage;

class MyFrame : public wxFrame {
 public:
  MyFrame();  // shows the frame

  wxNotebook* notebook;
  Annotator* tab1;
  OptionsPage* options;  // between the working page and About
  ColumnsPage* columns;  // the layout part of the Options page
  CountsPage* counts;    // then the Counts and Concordance pages
  ConcordancePage* concordance;
  CollocatesPage* collocates;
  KeywordsPage* keywords;
  About* tab2;
};
