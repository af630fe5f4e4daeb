// The Swing field of the desktop tests: one window with one text field, run with Java's ATK
// wrapper as the assistive technology, started and stopped by the test through its process id.
// Without a window manager a Swing window takes the focus only from a click: the test clicks where
// SHOWN says. It reports on stdout, one line each:
//   SHOWN <x> <y>            the field is on screen; a click at this root point lands in it (again
//                            when the window moved)
//   FOCUS                    the field has the focus, from a click, and the caret where asked
//   TEXT <text>              the field's text after every change
//   CARET <n>                where the caret went, in UTF-16 units, after every move
//   SELECTION <s> <n>        and the selection then (<n> 0: none)
// Flags: --text=<text>       the field starts with this text
//        --caret=<n>         and its caret there once it has the focus
//        --select=<s>,<n>    or <n> characters from <s> selected
//        --filter=insert     a DocumentFilter refuses every insertString (typing and paste go
//                            through replace, which it lets through)
//        --filter=digits     a DocumentFilter lets only digits in, by insert or by replace
import java.awt.Point;
import java.awt.event.ComponentAdapter;
import java.awt.event.ComponentEvent;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import javax.swing.JFrame;
import javax.swing.JTextField;
import javax.swing.SwingUtilities;
import javax.swing.event.DocumentEvent;
import javax.swing.event.DocumentListener;
import javax.swing.text.AbstractDocument;
import javax.swing.text.AttributeSet;
import javax.swing.text.BadLocationException;
import javax.swing.text.DocumentFilter;

final class TavikSwingHelper {
    private static final PrintStream OUT =
        new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);

    private static synchronized void say(String line) {
        OUT.print(line + "\n");
        OUT.flush();
    }

    public static void main(String[] args) throws Exception {
        String text = "";
        int caret = -1;
        int selectFrom = -1, selectLength = 0;
        String filter = "";
        for (String a : args) {
            if (a.startsWith("--text=")) text = a.substring(7);
            if (a.startsWith("--caret=")) caret = Integer.parseInt(a.substring(8));
            if (a.startsWith("--filter=")) filter = a.substring(9);
            if (a.startsWith("--select=")) {
                String[] p = a.substring(9).split(",");
                selectFrom = Integer.parseInt(p[0]);
                selectLength = Integer.parseInt(p[1]);
            }
        }
        final String initial = text;
        final int at = caret;
        final int from = selectFrom, length = selectLength;
        final String kind = filter;
        SwingUtilities.invokeAndWait(() -> {
            JFrame frame = new JFrame("tavik-swing-helper");
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            JTextField field = new JTextField(initial, 24);
            field.getAccessibleContext().setAccessibleName("field");
            if (!kind.isEmpty()) {
                ((AbstractDocument) field.getDocument()).setDocumentFilter(new DocumentFilter() {
                    private boolean allowed(String s) {
                        return kind.equals("digits") && (s == null || s.chars().allMatch(Character::isDigit));
                    }
                    @Override public void insertString(FilterBypass fb, int offset, String s, AttributeSet a)
                        throws BadLocationException {
                        if (allowed(s)) super.insertString(fb, offset, s, a);
                    }
                    @Override public void replace(FilterBypass fb, int offset, int n, String s, AttributeSet a)
                        throws BadLocationException {
                        if (kind.equals("insert") || allowed(s)) super.replace(fb, offset, n, s, a);
                    }
                });
            }
            field.getDocument().addDocumentListener(new DocumentListener() {
                // Reported once the change is whole (a replace is a removal and an insertion).
                private void changed() { SwingUtilities.invokeLater(() -> say("TEXT " + field.getText())); }
                public void insertUpdate(DocumentEvent e) { changed(); }
                public void removeUpdate(DocumentEvent e) { changed(); }
                public void changedUpdate(DocumentEvent e) {}
            });
            field.addCaretListener(e -> {
                say("CARET " + e.getDot());
                int a = Math.min(e.getDot(), e.getMark()), b = Math.max(e.getDot(), e.getMark());
                say("SELECTION " + a + " " + (b - a));
            });
            // The click that gives the focus puts the caret where it lands: the caret asked for
            // goes back once the click is over, after every click (a second one the test sent
            // before it saw the focus lands after it).
            field.addMouseListener(new MouseAdapter() {
                @Override public void mouseReleased(MouseEvent e) {
                    SwingUtilities.invokeLater(() -> {
                        if (!field.isFocusOwner()) return;
                        if (at >= 0) field.setCaretPosition(at);
                        if (from >= 0) field.select(from, from + length);
                        say("FOCUS");
                    });
                }
            });
            frame.getContentPane().add(field);
            frame.pack();
            // Where a click lands in the field, once it is on screen and again whenever the
            // window moves (the X server may place it only after it is shown).
            Runnable where = () -> {
                if (!field.isShowing()) return;
                Point p = field.getLocationOnScreen();
                say("SHOWN " + (p.x + field.getWidth() / 2) + " " + (p.y + field.getHeight() / 2));
            };
            frame.addWindowListener(new WindowAdapter() {
                @Override public void windowOpened(WindowEvent e) { where.run(); }
            });
            frame.addComponentListener(new ComponentAdapter() {
                @Override public void componentMoved(ComponentEvent e) { where.run(); }
                @Override public void componentShown(ComponentEvent e) { where.run(); }
            });
            frame.setVisible(true);
        });
    }
}
