/*
 * Builds three forms in one constructor: a main window filled with conversion settings and two log
 * windows holding a memo each. Controls are created with their starting texts and states, and the
 * few that react to one another are kept as local references for the handlers wired at the end.
 * Those handlers only copy texts, toggle the log windows or close the main form; no conversion is
 * started here. The notice box comes up once everything is wired, and the main form is registered
 * with the application last.
 */
#include "gui/StandInForms.h"

namespace gui {

using namespace platform;

StandInProgram::StandInProgram(TApplication& app) {
  form1 = std::make_unique<TForm>(app, "TForm1", "Pelvane - ディレクトリ一括変換時　2 thread",
                                  Bounds{167, 109, 675, 377});
  form2 = std::make_unique<TForm>(app, "TForm2", "Log - thread 1", Bounds{5, 127, 209, 354});
  form3 = std::make_unique<TForm>(app, "TForm3", "Log - thread 2", Bounds{-1, 243, 208, 354});
  TForm& f = *form1;
  f.SetFont("ＭＳ Ｐゴシック", 12);
  form2->SetFont("ＭＳ Ｐゴシック", 12);
  form3->SetFont("ＭＳ Ｐゴシック", 12);
  // Both log forms name their memo Memo1, so the name identifies it only together with its form.
  // The line list starts with one entry, and AddLine appends after it.
  form2->Add<TMemo>("Memo1", Bounds{16, 24, 169, 265}, std::vector<std::string>{""});
  form3->Add<TMemo>("Memo1", Bounds{24, 24, 161, 265}, std::vector<std::string>{""});
  f.Add<TButton>("Button1", Bounds{8, 8, 153, 25}, "(1)WAVファイルの読み込み");
  f.Add<TEdit>("Edit1", Bounds{168, 8, 385, 20}, "");
  // SetFontPixels gives this label its own height in place of the form's font. It notifies no
  // observer, so it belongs here, while the form is still being built.
  f.Add<TLabel>("Label6", Bounds{560, 16, 0, 0}, "追加する語尾").SetFontPixels(11);
  f.Add<TLabel>("Label1", Bounds{168, 32, 0, 0}, "");
  f.Add<TLabel>("Label2", Bounds{368, 32, 0, 0}, "");
  // Starts disabled, so UserClick returns false without running a handler until SetEnabled(true)
  // is called.
  f.Add<TButton>("Button3", Bounds{8, 48, 153, 25}, "(2)保存ファイルの設定").SetEnabled(false);
  f.Add<TEdit>("Edit2", Bounds{168, 48, 385, 20}, "");
  f.Add<TEdit>("Edit8", Bounds{560, 48, 57, 20}, "_b");
  f.Add<TLabel>("Label16", Bounds{8, 80, 0, 0}, "thread 1");
  f.Add<TProgressBar>("ProgressBar1", Bounds{56, 80, 569, 16});
  f.Add<TEdit>("Edit11", Bounds{168, 104, 385, 20}, "");
  f.Add<TLabel>("Label19", Bounds{568, 104, 0, 0}, "Volume [dB]");
  f.Add<TEdit>("Edit17", Bounds{576, 120, 33, 20}, "0");
  f.Add<TEdit>("Edit12", Bounds{168, 136, 385, 20}, "");
  f.Add<TEdit>("Edit18", Bounds{624, 136, 33, 19}, "-").SetFontPixels(11);
  f.Add<TLabel>("Label15", Bounds{8, 168, 0, 0}, "thread 2");
  f.Add<TProgressBar>("ProgressBar2", Bounds{56, 168, 569, 16});
  f.Add<TCheckBox>("CheckBox1", Bounds{400, 184, 121, 17}, "モノ信号に変換する", false);
  f.Add<TLabel>("Label3", Bounds{88, 192, 0, 0}, "サンプリング周波数fs");
  // Kept by reference because the combo box handler below writes into it.
  auto& edit3 = f.Add<TEdit>("Edit3", Bounds{200, 192, 65, 20}, "");
  f.Add<TLabel>("Label5", Bounds{272, 192, 0, 0}, "Hz");
  f.Add<TLabel>("Label4", Bounds{288, 192, 0, 0}, "選択");
  // The starting text matches a list entry, but ItemIndex() stays -1 until the user picks one from
  // the list.
  auto& combo = f.Add<TComboBox>(
      "ComboBox1", Bounds{320, 192, 65, 20}, "44100",
      std::vector<std::string>{"192000", "176400", "96000", "88200", "48000", "44100", "32000",
                               "22050", "16000", "11025", "8000", "直接入力"});
  f.Add<TCheckBox>("CheckBox6", Bounds{400, 200, 209, 17}, "既にファイルがあるときは実行しない",
                   true);
  f.Add<TButton>("Button4", Bounds{8, 208, 75, 25}, "(3)変換").SetEnabled(false);
  f.Add<TLabel>("Label9", Bounds{152, 216, 0, 0}, "変換前にかける低域通過フィルターの設定");
  f.Add<TCheckBox>("CheckBox2", Bounds{400, 216, 201, 17}, "低域通過フィルターをオフにする", false);
  f.Add<TCheckBox>("CheckBox13", Bounds{160, 232, 177, 17}, "擬似的な最小位相フィルタを使用", false)
      .SetFontPixels(11);
  f.Add<TCheckBox>("CheckBox4", Bounds{8, 240, 129, 17}, "ディレクトリの一括変換", false)
      .SetFontPixels(11);
  f.Add<TLabel>("Label7", Bounds{400, 240, 0, 0}, "減衰量（50以上）");
  // The starting value agrees with CheckBox11 being unchecked; its handler switches this text
  // between 100 and 110.
  auto& edit5 = f.Add<TEdit>("Edit5", Bounds{488, 240, 41, 20}, "100");
  f.Add<TLabel>("Label11", Bounds{536, 248, 0, 0}, "dB");
  f.Add<TEdit>("Edit4", Bounds{568, 240, 57, 20}, "1.0");
  f.Add<TLabel>("Label8", Bounds{160, 248, 0, 0}, "通過域（fs/2 に対する比率）");
  f.Add<TEdit>("Edit6", Bounds{312, 248, 41, 20}, "0.9");
  auto& two = f.Add<TCheckBox>("CheckBox7", Bounds{8, 264, 193, 17}, "DUAL CORE用２スレッド動作", true);
  two.SetFontPixels(11);
  f.Add<TCheckBox>("CheckBox3", Bounds{408, 264, 217, 17}, "周波数が同じときSINC計算を省略する", true);
  f.Add<TLabel>("Label10", Bounds{160, 280, 0, 0}, "SINCの計算の方法");
  auto& end = f.Add<TButton>("Button2", Bounds{8, 288, 75, 25}, "(4)終わり");
  f.Add<TEdit>("Edit7", Bounds{312, 288, 41, 20}, "500");
  f.Add<TLabel>("Label12", Bounds{160, 296, 0, 0}, "積和計算する指数の範囲");
  auto& log = f.Add<TButton>("Button5", Bounds{576, 288, 57, 17}, "Log表示");
  auto& bits = f.Add<TCheckBox>("CheckBox11", Bounds{160, 336, 97, 17}, "24bit 出力", false);

  app.SetTitle("Pelvane");
  // OnSelect has not run yet, so the first copy is made by hand and Edit3 starts at 44100.
  edit3.SetText(combo.Text());
  // Runs for choices from the list only; text typed into the combo box does not reach Edit3.
  combo.OnSelect = [&] { edit3.SetText(combo.Text()); };
  // Each change of the check box overwrites whatever was typed into Edit5.
  bits.OnClick = [&] { edit5.SetText(bits.Checked() ? "110" : "100"); };
  // Captures this, so the object must stay where it is for as long as the button can be clicked.
  end.OnClick = [this] { form1->Close(); };
  log.OnClick = [this, &two] {
    // Each log window flips from its own current state. The second one is touched only while
    // CheckBox7 is checked, the first one on each click.
    if (two.Checked()) form3->Visible() ? form3->Hide() : form3->Show();
    form2->Visible() ? form2->Hide() : form2->Show();
  };
  app.MessageBox(
      "このプログラムは標本化定理にもとづいて、SINCの積和計算によって　サンプリングレート変換をするものです。"
      "動作の保障はありません。万一、データ損失などおきても責任をもてませんので　あしからず。",
      "ご注意", MessageButtons::Ok);
  // Only a raw pointer is handed over; form1 keeps ownership and must outlive the application's
  // use of it.
  app.SetMainForm(form1.get());
}

}  // namespace gui
