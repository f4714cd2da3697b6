// The main window TForm1 (to come).
