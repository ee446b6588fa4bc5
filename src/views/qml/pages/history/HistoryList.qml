import QtQuick
import Quillory.Views

// The history page's list view, a type of its own so that what it makes in contexts of its own
// (the rows, the section labels, the header and the footer) reaches the page's view model through
// ListView.view: the page's file cannot bind them to its ids, since Qt 6.4 does not make a view's
// header, footer or section label from a bound component.
ListView {
    required property HistoryPageViewModel viewModel
}
