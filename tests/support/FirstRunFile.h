// The session file after a first run without a file: the start-up scan found
// COM1 and COM3, the racer selected COM3 and kept the driver names.
#pragma once

inline constexpr char FirstRunFile[] = "[TApplication.Form1]\r\n"
                                       "ledt1DriverName_Text=Name_Car_1\r\n"
                                       "ledt2DriverName_Text=Name_Car_2\r\n"
                                       "ListBoxComPorts_ItemIndex=1\r\n"
                                       "Form1_Position=poScreenCenter\r\n"
                                       "\r\n"
                                       "[TApplication.Form1.ListBoxComPorts_Items]\r\n"
                                       "Count=2\r\n"
                                       "Item0=COM1\r\n"
                                       "Item1=COM3\r\n";
