object frmBrowser: TTestBrowserForm
  Left = 20
  Top = 20
  Caption = 'Browser'
  ClientWidth = 400
  ClientHeight = 300
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = FormCreate
  object Browser: TCustomWebBrowser
    Left = 0
    Top = 0
    Width = 400
    Height = 300
    Align = alClient
    TabOrder = 0
    OnBeforeNavigate2 = BrowserBeforeNavigate2
    OnCommandStateChange = BrowserCommandStateChange
    OnStatusTextChange = BrowserStatusTextChange
    ControlData = {
      4C000000DB510000DB2C00000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      000000000000000000000000}
  end
end
